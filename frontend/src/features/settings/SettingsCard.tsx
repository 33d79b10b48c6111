import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { Card } from '../../components/Card';

interface SettingsCardProps {
  icon: LucideIcon;
  /** Background and text classes of the icon's tile. */
  tint: string;
  title: string;
  className?: string;
  children: ReactNode;
}

export function SettingsCard({ icon: Icon, tint, title, className = '', children }: SettingsCardProps) {
  return (
    <Card className={`p-6 ${className}`}>
      <div className="mb-5 flex items-center gap-3">
        <span className={`flex h-9 w-9 items-center justify-center rounded-xl ${tint}`}>
          <Icon size={18} />
        </span>
        <h2 className="font-bold text-slate-800 dark:text-white">{title}</h2>
      </div>
      <div className="space-y-4">{children}</div>
    </Card>
  );
}
