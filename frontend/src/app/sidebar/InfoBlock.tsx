import { useFrame } from '../../lib/frame/context';
import { addressLabel } from './address';
import { SchoolElement } from './SchoolElement';

/** Address, version and school, below the brand. */
export function InfoBlock() {
  const open = useFrame((s) => s.sidebarOpen);
  const address = useFrame((s) => s.localIP);
  const version = useFrame((s) => s.version);
  return (
    <div
      data-testid="info-block"
      className={`mx-3 space-y-1 rounded-xl bg-slate-100 py-2 text-xs text-slate-600 dark:bg-slate-800/60 dark:text-slate-400 ${
        open ? 'px-3' : 'px-1 text-center'
      }`}
    >
      <div data-testid="address" className="truncate">
        {addressLabel(address, open)}
      </div>
      {open && version && <div className="truncate">{version}</div>}
      {open && <SchoolElement />}
    </div>
  );
}
