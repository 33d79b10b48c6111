import { Globe, Mail } from 'lucide-react';
import { useServices } from '../../lib/frame/context';
import { DEVELOPER } from './developer';

/** Shown only while the sidebar is open. */
export function DeveloperInfo() {
  const { api } = useServices();
  const openSite = () => {
    api.openExternalURL(DEVELOPER.site).catch((err) => console.error('OpenExternalURL failed:', err));
  };
  return (
    <div className="mx-3 rounded-xl border border-slate-200 p-3 text-[11px] text-slate-500 dark:border-slate-800 dark:text-slate-400">
      <div className="mb-1 font-bold tracking-wide text-slate-500 uppercase dark:text-slate-400">Developer Info</div>
      <div className="font-semibold text-slate-600 dark:text-slate-300">{DEVELOPER.team}</div>
      <button type="button" onClick={openSite} className="mt-1 flex items-center gap-1.5 hover:text-indigo-600">
        <Globe size={12} />
        {DEVELOPER.siteLabel}
      </button>
      <a href={`mailto:${DEVELOPER.mail}`} className="mt-0.5 flex items-center gap-1.5 hover:text-indigo-600">
        <Mail size={12} />
        {DEVELOPER.mail}
      </a>
    </div>
  );
}
