// The one-click install button of a host view whose program is missing: it spins while the
// install and the refresh after it run.
import Download from 'lucide-react/icons/download';
import RefreshCw from 'lucide-react/icons/refresh-cw';

export function InstallButton(props: { className: string; label: string; installing: boolean; onInstall: () => void }) {
  return (
    <button type="button" className={props.className} disabled={props.installing} onClick={props.onInstall}>
      {props.installing ? (
        <>
          <RefreshCw size={14} className="animate-spin" />
          Installing... (This may take a minute)
        </>
      ) : (
        <>
          <Download size={14} />
          {props.label}
        </>
      )}
    </button>
  );
}
