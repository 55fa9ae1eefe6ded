// Who the connected user is on the host and, for one remote item, its mode and owner, with
// one-click changes of access. Shown as the "Access Control" view and per item from a pane.
import { useEffect, useRef, useState } from 'react';
import CircleCheck from 'lucide-react/icons/circle-check';
import FileText from 'lucide-react/icons/file-text';
import Shield from 'lucide-react/icons/shield';
import TriangleAlert from 'lucide-react/icons/triangle-alert';
import User from 'lucide-react/icons/user';
import { callCommand, errorText, type FileEntry } from '../bridge';
import { askConfirm } from '../shell/dialogs';
import { useMainSession } from '../shell/mainSession';
import { Modal } from '../shell/Modal';
import {
  firstLine, parseLsLine, parseUserInfo, privilegeBadge, uidCell, type ItemMetadata, type UserIdentity,
} from './accessParsers';
import './AccessControlPanel.css';

export interface AccessControlPanelProps {
  isOpen: boolean;
  file?: FileEntry | null;
  sessionId: string;
  onClose: () => void;
}

type Action = 'exec' | 'full' | 'own' | 'sudoer';

const STATUS_CLEAR_MS = 3000;

// The user's identity and the item's listing line as read from the host, read again on
// opening and after each change of access; nothing is set once the panel is gone.
function useAccessInfo(isOpen: boolean, sessionId: string, path: string | null) {
  const [userText, setUserText] = useState('');
  const [permText, setPermText] = useState('');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const load = async () => {
    if (!sessionId) {
      setError('No active session ID provided.');
      setLoading(false);
      return;
    }
    setLoading(true);
    setError(null);
    console.log('Loading permissions for session:', sessionId);
    try {
      const info = await callCommand('get_remote_user_info', { sessionId });
      if (!mounted.current) return;
      setUserText(info);
      if (path !== null) {
        const perms = await callCommand('sftp_get_permissions', { sessionId, path });
        if (!mounted.current) return;
        setPermText(perms);
      }
    } catch (e) {
      const text = errorText(e);
      console.error('Permission load error:', text);
      if (mounted.current) setError(text);
    } finally {
      if (mounted.current) setLoading(false);
    }
  };
  const loadRef = useRef(load);
  loadRef.current = load;

  useEffect(() => {
    if (isOpen) void loadRef.current();
  }, [isOpen, path]);

  // The two changes that open access up wide are asked for first; +X and CHOWN are not.
  const question = (action: Action): string | null => {
    if (action === 'full') return `Give everyone read, write and execute access to ${path ?? ''} (chmod 777)?`;
    if (action === 'sudoer') return `Add ${parseUserInfo(userText)?.userName ?? 'this user'} to the sudo group (or wheel), with root access through sudo?`;
    return null;
  };

  const change = async (action: Action) => {
    const ask = question(action);
    if (ask !== null && !(await askConfirm(ask))) return;
    if (!mounted.current) return;
    setStatus('Processing...');
    try {
      const out = await callCommand('upgrade_remote_access', { sessionId, path: path ?? '', action });
      if (!mounted.current) return;
      setStatus(`Success: ${out ? out : 'Command executed'}`);
      void loadRef.current();
      setTimeout(() => {
        if (mounted.current) setStatus(null);
      }, STATUS_CLEAR_MS);
    } catch (e) {
      if (!mounted.current) return;
      setError(`Upgrade failed: ${firstLine(errorText(e))}`);
      setStatus(null);
    }
  };

  return { userText, permText, loading, error, status, change };
}

export default function AccessControlPanel({ isOpen, file, sessionId, onClose }: AccessControlPanelProps) {
  const path = file?.path ?? null;
  const { userText, permText, loading, error, status, change } = useAccessInfo(isOpen, sessionId, path);
  if (!isOpen) return null;
  const identity = parseUserInfo(userText);
  const meta = path !== null ? parseLsLine(permText) : null;
  const badge = privilegeBadge(identity);

  const content = loading ? (
    <div className="permission-loading text-green-500 animate-pulse">
      <Shield size={32} />
      <div>ENCRYPTED DATA ACCESS...</div>
    </div>
  ) : (
    <>
      <IdentitySection identity={identity} badge={badge} />
      {path !== null ? <FileMetadataSection meta={meta} /> : null}
      {error || status ? (
        <div className="permission-messages">
          {error ? (
            <div className="permission-error text-red-500 animate-pulse">
              <TriangleAlert size={12} /> ERR: {error}
            </div>
          ) : null}
          {status ? (
            <div className="permission-status">
              <CircleCheck size={12} /> SYS: {status}
            </div>
          ) : null}
        </div>
      ) : null}
      <div className="cell-label">Available Operations</div>
      {path !== null ? (
        <div className="grid grid-cols-2 gap-3 operations">
          <button type="button" className="modal-btn" onClick={() => void change('exec')}>
            CHMOD +X
          </button>
          <button type="button" className="modal-btn" onClick={() => void change('full')}>
            CHMOD 777
          </button>
          <button type="button" className="modal-btn" onClick={() => void change('own')}>
            CHOWN
          </button>
          <button type="button" className="modal-btn primary" onClick={() => void change('sudoer')}>
            USERMOD SUDO
          </button>
        </div>
      ) : (
        <div className="grid gap-3 operations">
          <button type="button" className="modal-btn primary" onClick={() => void change('sudoer')}>
            UPGRADE TO SUDOER PRIVILEGES
          </button>
        </div>
      )}
    </>
  );

  return (
    <Modal
      isOpen
      type="confirm"
      title={path !== null ? 'File Permissions' : 'Access Control'}
      onCancel={onClose}
      actions={[{ label: 'EXIT', className: 'secondary', onClick: onClose }]}
    >
      <div className="permission-modal-content">{content}</div>
    </Modal>
  );
}

function IdentitySection({ identity, badge }: { identity: UserIdentity | null; badge: string }) {
  return (
    <div className="section">
      <div className="section-title">
        <User size={14} />
        <span className="font-black"> User Identity</span>
        <span className={badge === 'ROOT PRIVILEGES' ? 'privilege-badge text-green-500' : 'privilege-badge'}>{badge}</span>
      </div>
      <div className="grid grid-cols-2 gap-4">
        <div className="cell bg-black/40">
          <div className="cell-label">Username</div>
          <div className="cell-value truncate">{identity?.userName ?? ''}</div>
        </div>
        <div className="cell bg-black/40">
          <div className="cell-label">UID/GID</div>
          <div className="cell-value truncate">{identity ? uidCell(identity.idLine) : ''}</div>
        </div>
      </div>
      <div className="cell bg-black/40 groups-cell">
        <div className="cell-label">Active Groups</div>
        <div className="cell-value text-green-500">{identity?.groupsLine ?? ''}</div>
      </div>
    </div>
  );
}

function FileMetadataSection({ meta }: { meta: ItemMetadata | null }) {
  return (
    <div className="section">
      <div className="section-title">
        <FileText size={14} />
        <span className="font-black"> File Metadata</span>
      </div>
      <div className="grid grid-cols-4 gap-px bg-black/40">
        {(
          [
            ['Mode', meta?.mode],
            ['Owner', meta?.owner],
            ['Group', meta?.group],
            ['Size', meta?.size],
          ] as const
        ).map(([label, value]) => (
          <div className="cell" key={label}>
            <div className="cell-label">{label}</div>
            <div className="cell-value truncate">{value ?? ''}</div>
          </div>
        ))}
      </div>
      <div className="cell bg-black/60">
        <div className="cell-label">Last Modified</div>
        <div className="cell-value text-green-500">{meta?.date ?? ''}</div>
      </div>
    </div>
  );
}

// The panel as a view of its own: the main session's user and groups, open while shown.
export function AccessControlView() {
  const { activeView, sessionId, closeView } = useMainSession();
  return <AccessControlPanel isOpen={activeView === 'permissions'} sessionId={sessionId} onClose={closeView} />;
}
