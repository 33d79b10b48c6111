import { FolderOpen } from 'lucide-react';
import { TextField } from './TextField';

interface BackendDirFieldProps {
  value: string;
  onChange: (value: string) => void;
  /** Present only where the program can open a folder chooser (the window). */
  onChoose?: () => void;
  /** The folder the program keeps, and the one it uses now: they differ while another tree is in reach. */
  kept: string;
  inUse: string;
  invalid: boolean;
}

export function BackendDirField({ value, onChange, onChoose, kept, inUse, invalid }: BackendDirFieldProps) {
  return (
    <div>
      <div className="flex items-end gap-2">
        <div className="min-w-0 flex-1">
          <TextField
            label="백엔드 폴더 경로"
            spellCheck={false}
            placeholder="백엔드 소스(go.mod)가 있는 폴더"
            className="font-mono placeholder:font-sans"
            aria-invalid={invalid}
            value={value}
            onChange={(event) => onChange(event.target.value)}
          />
        </div>
        {onChoose && (
          <button
            type="button"
            onClick={onChoose}
            className="inline-flex shrink-0 items-center gap-1.5 rounded-lg border border-slate-200 bg-white px-3 py-2 text-sm font-semibold text-slate-700 hover:bg-slate-50 focus:ring-2 focus:ring-indigo-600 focus:outline-none dark:border-slate-700 dark:bg-slate-800 dark:text-slate-200 dark:hover:bg-slate-700"
          >
            <FolderOpen size={16} />
            폴더 선택
          </button>
        )}
      </div>
      <p className="mt-1.5 text-xs text-slate-500 dark:text-slate-400">
        지금 사용 중인 폴더:{' '}
        <span data-testid="backend-in-use" className="font-mono break-all text-slate-700 dark:text-slate-300">
          {inUse === '' ? '없음' : inUse}
        </span>
      </p>
      {kept !== '' && kept !== inUse && (
        <p data-testid="backend-differs" className="mt-1 text-xs text-amber-700 dark:text-amber-400">
          저장한 폴더와 지금 사용 중인 폴더가 다릅니다.
        </p>
      )}
    </div>
  );
}
