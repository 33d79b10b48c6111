import { TextField } from './TextField';

interface AddressFieldProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  /** The environment variable that stands in for this address now, if any. */
  overriddenBy?: string;
  invalid: boolean;
}

export function AddressField({ label, value, onChange, overriddenBy, invalid }: AddressFieldProps) {
  return (
    <div>
      <TextField
        label={label}
        type="url"
        spellCheck={false}
        placeholder="https://"
        aria-invalid={invalid}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      {overriddenBy && (
        <p className="mt-1.5 text-xs text-amber-700 dark:text-amber-400">
          환경 변수 {overriddenBy}(으)로 지정되어 있어, 저장한 값 대신 그 주소를 사용합니다.
        </p>
      )}
    </div>
  );
}
