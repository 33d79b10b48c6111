import logo from '../../assets/logo-universal.png';
import { useFrame } from '../../lib/frame/context';
import { TierBadge } from './TierBadge';

/** The logo, and when open the product name with the AI tier badge. */
export function Brand() {
  const open = useFrame((s) => s.sidebarOpen);
  const tier = useFrame((s) => s.aiTier);
  return (
    <div className={`flex items-center gap-3 ${open ? 'px-5' : 'justify-center'}`}>
      <img
        src={logo}
        alt="Narveli Logo"
        className={`shrink-0 rounded-xl transition-all duration-300 ${open ? 'h-14 w-14' : 'h-10 w-10'}`}
      />
      {open && (
        <div className="min-w-0">
          <div className="text-xl leading-tight font-extrabold text-slate-800 dark:text-white">narveli</div>
          <div className="mb-1.5 text-[10px] font-semibold tracking-[0.3em] text-slate-500 uppercase dark:text-slate-400">Tollivan</div>
          <TierBadge tier={tier} />
        </div>
      )}
    </div>
  );
}
