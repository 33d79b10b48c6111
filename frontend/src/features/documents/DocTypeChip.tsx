import { FileText, MessageSquare, Type, type LucideIcon } from 'lucide-react';
import { KIND_LABELS, type DocKind } from './docView';

export const KIND_ICONS: Record<DocKind, LucideIcon> = { file: FileText, qa: MessageSquare, text: Type };

const TINTS: Record<DocKind, string> = {
  file: 'bg-blue-50 text-blue-700 dark:bg-blue-950 dark:text-blue-300',
  qa: 'bg-amber-50 text-amber-700 dark:bg-amber-950 dark:text-amber-300',
  text: 'bg-emerald-50 text-emerald-700 dark:bg-emerald-950 dark:text-emerald-300',
};

/** Type chip with its icon and label; `count` adds "n건" for the summary bar. */
export function DocTypeChip({ kind, count }: { kind: DocKind; count?: number }) {
  const Icon = KIND_ICONS[kind];
  return (
    <span className={`inline-flex shrink-0 items-center gap-1 rounded-lg px-2 py-1 text-xs font-bold ${TINTS[kind]}`}>
      <Icon size={14} />
      {KIND_LABELS[kind]}
      {count !== undefined && ` ${count}건`}
    </span>
  );
}
