import {
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
  type Dispatch,
  type DragEvent,
  type ReactNode,
  type RefObject,
  type SetStateAction,
} from 'react';
import type { Terminal } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { callCommand, errorText } from '../bridge';
import { ErrorBoundary } from './ErrorBoundary';
import { ConnectionScreen } from './ConnectionScreen';
import { CommandPalette, type PaletteAction } from './CommandPalette';
import { SettingsView } from './SettingsView';
import { Sidebar } from './Sidebar';
import { TerminalDrawer } from './TerminalDrawer';
import { MainSessionProvider, type MainSession } from './mainSession';
import { usePinnedViews } from './sidebarItems';
import { MainOutput } from './mainOutput';
import { MAIN_SESSION_ID } from './session';
import { useMainTerminal } from './useMainTerminal';
import { useTerminalPlacement } from './useTerminalPlacement';
import type { SettingsTab } from './settingsTabs';
import type { ViewEntry } from './viewTable';
import './App.css';

const cancelDrag = (e: DragEvent) => e.preventDefault();
const flexShare = (parts: number): CSSProperties => ({ flexGrow: parts, flexShrink: 1, flexBasis: 0, minWidth: 0, minHeight: 0 });

export interface AppProps {
  // The switchable views and the settings tabs, in order (the composition root's tables).
  views: readonly ViewEntry[];
  settingsTabs: readonly SettingsTab[];
}

// The page's root: the connection screen until "main-session" is connected, then the
// sidebar, a slot per view and one for the settings, the terminal drawer and the palette.
export default function App({ views, settingsTabs }: AppProps) {
  const [connected, setConnected] = useState(false);
  const [ip, setIp] = useState('');
  const [user, setUser] = useState('');
  const [profileName, setProfileName] = useState('');
  const [profileId, setProfileId] = useState<string | null>(null);
  // Kept, not shown: the native side already refuses a changed host key.
  const [, setHostFingerprint] = useState('');
  const [isConnecting, setIsConnecting] = useState(false);
  const [view, setView] = useState('dashboard');
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [sidebarItems, setSidebarItems] = usePinnedViews(views);

  const boxRef = useRef<HTMLDivElement | null>(null);
  const mainRef = useRef<HTMLDivElement | null>(null);
  const outputRef = useRef<MainOutput>(null);
  if (!outputRef.current) outputRef.current = new MainOutput();
  const output = outputRef.current;
  const { xtermRef, refit } = useMainTerminal(connected, boxRef, output);
  const { disconnect, reconnect, reconnecting, mainConnections } = useMainConnection(setConnected, profileId, xtermRef, refit);
  const placement = useTerminalPlacement(connected, view, mainRef, xtermRef, refit);
  const { drawerOpen, setDrawerOpen, layout, setLayout, splitPercent, dragging, startDrag } = placement;

  usePaletteShortcut(setPaletteOpen);

  const onAction = useCallback(
    (action: PaletteAction, value?: string) => {
      if (action === 'setView' && value) setView(value);
      else if (action === 'disconnect') void disconnect();
    },
    [disconnect],
  );

  const session = useMemo<MainSession>(
    () => ({
      sessionId: MAIN_SESSION_ID,
      user,
      ip,
      profileName,
      connections: mainConnections,
      xtermRef,
      activeView: view,
      closeView: () => setView('dashboard'),
      layout,
      setLayout,
    }),
    [user, ip, profileName, mainConnections, xtermRef, view, layout, setLayout],
  );

  if (!connected) {
    return (
      <>
        <ConnectionScreen
          setConnected={setConnected}
          setUser={setUser}
          setIp={setIp}
          setProfileName={setProfileName}
          setHostFingerprint={setHostFingerprint}
          setIsConnecting={setIsConnecting}
          setProfileId={setProfileId}
          user={user}
          ip={ip}
          mainOutput={output}
        />
        {isConnecting && <ConnectingOverlay />}
      </>
    );
  }

  const smartMode = view === 'terminal';
  const split = smartMode && drawerOpen;

  return (
    <MainSessionProvider value={session}>
      <div className="app-shell" onDragOver={cancelDrag}>
        <Sidebar
          views={views}
          sidebarItems={sidebarItems}
          view={view}
          onView={(id) => {
            setView(id);
            if (id === 'terminal') setDrawerOpen(true);
          }}
          onPalette={() => setPaletteOpen(true)}
          onDisconnect={() => void disconnect()}
        />
        <div
          ref={mainRef}
          className={`app-main${smartMode ? ` smart-terminal-layout ${layout}` : ''}`}
          onDragOver={cancelDrag}
        >
          <div className="view-container" onDragOver={cancelDrag} style={split ? flexShare(100 - splitPercent) : undefined}>
            <ViewSlots views={views} view={view}>
              <SettingsView tabs={settingsTabs} views={views} sidebarItems={sidebarItems} setSidebarItems={setSidebarItems} />
            </ViewSlots>
          </div>
          <TerminalDrawer
            boxRef={boxRef}
            open={drawerOpen}
            smartMode={smartMode}
            user={user}
            ip={ip}
            reconnecting={reconnecting}
            onToggle={() => setDrawerOpen((open) => !open)}
            onReconnect={() => void reconnect()}
            style={split ? flexShare(splitPercent) : undefined}
          />
          {split && (
            <div
              className={`split-resizer ${layout}${dragging ? ' dragging' : ''}`}
              onMouseDown={(e) => {
                e.preventDefault();
                startDrag();
              }}
            />
          )}
        </div>
        <div className="drag-underlay" onDragOver={cancelDrag} />
        <CommandPalette isOpen={paletteOpen} onClose={() => setPaletteOpen(false)} onAction={onAction} />
      </div>
    </MainSessionProvider>
  );
}

// Ctrl/Cmd+K toggles the palette: one listener for the page's whole life, on both screens.
// Keys that a focused terminal consumes never bubble here, so there Ctrl+K stays the shell's.
function usePaletteShortcut(setPaletteOpen: Dispatch<SetStateAction<boolean>>) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        setPaletteOpen((open) => !open);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [setPaletteOpen]);
}

// Disconnect and Reconnect of the main session. Reconnect connects a profile again (and
// counts the connection); a quick connection has no profile to reconnect and goes back to
// the connection screen, as does a failed reconnect.
function useMainConnection(
  setConnected: (connected: boolean) => void,
  profileId: string | null,
  xtermRef: RefObject<Terminal | null>,
  refit: () => void,
) {
  const [reconnecting, setReconnecting] = useState(false);
  const [mainConnections, setMainConnections] = useState(0);
  const profileIdRef = useRef(profileId);
  profileIdRef.current = profileId;

  const disconnect = useCallback(async () => {
    await callCommand('close_ssh_session', { sessionId: MAIN_SESSION_ID }).catch((e) =>
      console.error('[session] close failed:', errorText(e)),
    );
    setConnected(false);
  }, [setConnected]);

  const reconnect = useCallback(async () => {
    const id = profileIdRef.current;
    if (!id) {
      await callCommand('close_ssh_session', { sessionId: MAIN_SESSION_ID }).catch(() => {});
      setConnected(false);
      return;
    }
    setReconnecting(true);
    try {
      await callCommand('close_ssh_session', { sessionId: MAIN_SESSION_ID }).catch(() => {});
      await callCommand('connect_to_profile', { profileId: id, sessionId: MAIN_SESSION_ID });
      setMainConnections((n) => n + 1);
      xtermRef.current?.clear();
      setTimeout(refit, 300);
    } catch (e) {
      console.error('Reconnect failed:', errorText(e));
      setConnected(false);
    } finally {
      setReconnecting(false);
    }
  }, [refit, xtermRef, setConnected]);

  return { disconnect, reconnect, reconnecting, mainConnections };
}

function ConnectingOverlay() {
  return (
    <div className="loading-overlay">
      <div className="spinner" />
      <div className="loading-text">Connecting to Server...</div>
      <div className="loading-subtext">Establishing secure SSH handshake</div>
    </div>
  );
}

// A slot per view, then the settings slot (`children`); only the shown view's slot is
// displayed, and every view stays mounted while another is shown.
function ViewSlots({ views, view, children }: { views: readonly ViewEntry[]; view: string; children: ReactNode }) {
  const slotStyle = (id: string): CSSProperties =>
    view === id ? { display: id === 'terminal' ? 'block' : 'flex' } : { display: 'none' };
  return (
    <>
      {views.map(({ id, component: View }) => (
        <div key={id} className="view-slot" style={slotStyle(id)}>
          <ErrorBoundary>
            <View />
          </ErrorBoundary>
        </div>
      ))}
      <div className="view-slot" style={slotStyle('settings')}>
        <ErrorBoundary>{children}</ErrorBoundary>
      </div>
    </>
  );
}
