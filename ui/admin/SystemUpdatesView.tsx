// The view "apt": the host's upgradable packages after a package-list refresh, and one
// upgrade of all of them with its output in a log overlay.
import { useCallback, useEffect, useRef, useState, type RefObject } from 'react';
import CircleCheck from 'lucide-react/icons/circle-check';
import CloudDownload from 'lucide-react/icons/cloud-download';
import PackageOpen from 'lucide-react/icons/package-open';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import SquareTerminal from 'lucide-react/icons/square-terminal';
import X from 'lucide-react/icons/x';
import { errorText } from '../bridge';
import { askConfirm } from '../shell/dialogs';
import { APT_LIST_UPGRADABLE, APT_PROBE, APT_UPDATE, APT_UPGRADE } from '../shell/hostCommands';
import { hostRefusal, parseUpgradable, probeSaysMissing, upgradeExitStatus, type UpgradablePackage } from './hostParsers';
import { runOnHost } from '../shell/host';
import { ErrorAlert } from '../shell/parts';
import './SystemUpdatesView.css';

// The last line of the log after an upgrade, by apt-get's own exit status.
export function upgradeOutcome(output: string): string {
  const status = upgradeExitStatus(output);
  if (status === 0) return '> Upgrade completed successfully 🎉';
  return `> Upgrade failed (apt-get exit status ${status ?? 'unknown'})`;
}

// The check for updates, run on mount and on demand: the package lists refreshed first, then
// the upgradable packages read, with a headline for each step.
function useUpdateCheck() {
  const [packages, setPackages] = useState<UpgradablePackage[]>([]);
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [headline, setHeadline] = useState('Checking for updates...');
  const [completed, setCompleted] = useState(false);

  const check = useCallback(async () => {
    setChecking(true);
    setError(null);
    setPackages([]);
    setHeadline('Syncing package lists (apt-get update)...');
    try {
      if (probeSaysMissing(await runOnHost(APT_PROBE))) {
        setError('APT Package Manager is not installed on this OS. This feature only supports Debian/Ubuntu based distros.');
        return;
      }
      // Lists that could not be refreshed would list the host's old answer as today's.
      const refusal = hostRefusal(await runOnHost(APT_UPDATE));
      if (refusal !== null) {
        setError(refusal);
        setHeadline('Failed to check for updates.');
        return;
      }
      setHeadline('Calculating upgradable packages...');
      const list = parseUpgradable(await runOnHost(APT_LIST_UPGRADABLE));
      setPackages(list);
      setHeadline(list.length > 0 ? `${list.length} packages can be upgraded.` : 'System is fully up to date! 🎉');
      setCompleted(true);
    } catch (e) {
      setError(errorText(e));
      setHeadline('Failed to check for updates.');
    } finally {
      setChecking(false);
    }
  }, []);

  useEffect(() => {
    void check();
  }, [check]);

  return { packages, checking, error, headline, completed, check };
}

export function SystemUpdatesView() {
  const { packages, checking, error, headline, completed, check } = useUpdateCheck();
  const [logOpen, setLogOpen] = useState(false);
  const [log, setLog] = useState('');
  const logEnd = useRef<HTMLDivElement>(null);

  useEffect(() => {
    logEnd.current?.scrollIntoView?.({ behavior: 'smooth' });
  }, [log]);

  const upgrade = async () => {
    if (!(await askConfirm("This will run 'sudo apt-get upgrade -y'. Do you want to proceed?"))) return;
    setLogOpen(true);
    setLog('> sudo apt-get update && sudo apt-get upgrade -y\n\n');
    setLog((l) => `${l}Executing upgrade on remote host... This may take several minutes. Please do not close the app.\n`);
    let output: string;
    try {
      output = await runOnHost(APT_UPGRADE);
    } catch (e) {
      setLog((l) => `${l}\nERROR OCCURRED:\n${errorText(e)}`);
      return;
    }
    setLog((l) => `${l}\n${output}\n\n${upgradeOutcome(output)}`);
    await check();
  };

  const pending = packages.length > 0;
  return (
    <div className="apt-container">
      <div className="am-header">
        <div>
          <h2>System Updates (APT)</h2>
          <div className="am-subtitle">Keep your Debian/Ubuntu server secure and patched</div>
        </div>
        <button type="button" className="am-action-btn" disabled={checking || logOpen} onClick={() => void check()}>
          <RefreshCw size={14} className={checking ? 'animate-spin' : undefined} />
          {completed ? 'Check Again' : 'Check for Updates'}
        </button>
      </div>

      <ErrorAlert className="am-alert error" text={error} />

      {!error && (
        <div className="am-hero-card" data-has-updates={pending ? 'true' : 'false'}>
          <div className="am-hero-icon">
            {checking ? (
              <RefreshCw size={32} className="animate-spin" />
            ) : pending ? (
              <CloudDownload size={32} />
            ) : (
              <CircleCheck size={32} />
            )}
          </div>
          <div className="am-hero-content">
            <h3>{headline}</h3>
            {pending && !logOpen && (
              <p>It is recommended to apply security patches regularly to prevent vulnerabilities.</p>
            )}
            {pending && !logOpen && !checking && (
              <button type="button" className="am-upgrade-btn" onClick={() => void upgrade()}>
                <SquareTerminal size={16} />
                Upgrade {packages.length} Packages Now
              </button>
            )}
          </div>
        </div>
      )}

      {logOpen && <UpgradeLog log={log} endRef={logEnd} onClose={() => setLogOpen(false)} />}

      {!logOpen && pending && (
        <div className="am-card">
          <div className="am-card-header">Pending Upgrades ({packages.length})</div>
          <PackageList packages={packages} />
        </div>
      )}
    </div>
  );
}

// The overlay with the upgrade's output; the empty mark at its end is scrolled into view as
// the log grows.
function UpgradeLog({ log, endRef, onClose }: { log: string; endRef: RefObject<HTMLDivElement | null>; onClose: () => void }) {
  return (
    <div className="am-terminal-overlay">
      <div className="am-terminal-header">
        <span className="am-terminal-title">
          <SquareTerminal size={14} color="#10b981" /> apt-get upgrade execution log
        </span>
        <button type="button" className="am-close-btn" title="Close log" onClick={onClose}>
          <X size={16} />
        </button>
      </div>
      <div className="am-terminal-body">
        {log}
        <div ref={endRef} />
      </div>
    </div>
  );
}

function PackageList({ packages }: { packages: UpgradablePackage[] }) {
  return (
    <div className="am-list">
      {packages.map((p) => (
        <div key={p.id} className="am-list-item">
          <div className="am-pkg-icon">
            <PackageOpen size={20} />
          </div>
          <div className="am-pkg-info">
            <div className="am-pkg-name">{p.name}</div>
            <div className="am-pkg-versions">
              <span className="am-v-old">{p.oldVer}</span>
              <span className="am-v-arrow">→</span>
              <span className="am-v-new">{p.newVer}</span>
            </div>
            <div className="am-pkg-source">
              Repo: {p.source} • Arch: {p.arch}
            </div>
          </div>
        </div>
      ))}
    </div>
  );
}

export default SystemUpdatesView;
