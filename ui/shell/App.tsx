import { useCallback, useEffect, useRef, useState, type CSSProperties, type DragEvent } from 'react';
import type { Terminal } from '@xterm/xterm';
import type { FitAddon } from '@xterm/addon-fit';
import '@xterm/xterm/css/xterm.css';
import CommandIcon from 'lucide-react/icons/command';
import SettingsIcon from 'lucide-react/icons/settings';
import LogOut from 'lucide-react/icons/log-out';
import { callCommand, errorText } from '../bridge';
import { ErrorBoundary } from './ErrorBoundary';
import { ConnectionScreen } from './ConnectionScreen';
import { CommandPalette, type PaletteAction } from './CommandPalette';
import { SettingsView } from './SettingsView';
import { TerminalDrawer } from './TerminalDrawer';
import { VIEW_TABLE } from './viewTable';
import { readSidebarItems, writeSidebarItems } from './sidebarItems';
import { fitAndResize } from './fitAndResize';
import { loadTerminal, type TerminalModules } from './loadTerminal';
import { MainOutput } from './mainOutput';
import { MAIN_SESSION_ID } from './session';
import { splitShare } from './split';
import { MAIN_TERMINAL_OPTIONS } from './terminalOptions';
import type { TerminalLayout } from './viewProps';
import './App.css';

const cancelDrag = (e: DragEvent) => e.preventDefault();

// The page's root: the connection screen until "main-session" is connected, then the
// sidebar, the thirteen view slots, the terminal drawer and the palette.
export default function App() {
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
  const [sidebarItems, setSidebarItemsState] = useState<string[]>(() => readSidebarItems());
  const [reconnecting, setReconnecting] = useState(false);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const [layout, setLayout] = useState<TerminalLayout>('side-by-side');
  const [splitPercent, setSplitPercent] = useState(50);
  const [dragging, setDragging] = useState(false);
  const [mainConnections, setMainConnections] = useState(0);

  const xtermRef = useRef<Terminal | null>(null);
  const fitRef = useRef<FitAddon | null>(null);
  const boxRef = useRef<HTMLDivElement | null>(null);
  const mainRef = useRef<HTMLDivElement | null>(null);
  const outputRef = useRef<MainOutput>(null);
  if (!outputRef.current) outputRef.current = new MainOutput();
  const output = outputRef.current;
  const profileIdRef = useRef(profileId);
  profileIdRef.current = profileId;

  const setSidebarItems = useCallback((items: string[]) => {
    setSidebarItemsState(items);
    writeSidebarItems(items);
  }, []);

  const refit = useCallback(() => {
    if (fitRef.current && xtermRef.current) fitAndResize(fitRef.current);
  }, []);

  // One listener for the page's whole life, on both screens. Keys that a focused terminal
  // consumes never bubble here, so there Ctrl+K stays the shell's.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'k') {
        e.preventDefault();
        setPaletteOpen((open) => !open);
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);

  // The main terminal exists exactly while connected. Its module is fetched with the first
  // main layout; output that arrives meanwhile waits in `output`.
  useEffect(() => {
    if (!connected) return;
    let stopTerminal: (() => void) | null = null;
    let live = true;
    void output.listen();
    loadTerminal().then(
      (modules) => {
        if (live) stopTerminal = startTerminal(modules);
      },
      (e) => console.error('[terminal] loading the terminal failed:', errorText(e)),
    );
    const startTerminal = ({ Terminal, FitAddon }: TerminalModules) => {
      const term = new Terminal(MAIN_TERMINAL_OPTIONS);
      const fit = new FitAddon();
      term.loadAddon(fit);
      fitRef.current = fit;
      const openTimer = setTimeout(() => {
        if (boxRef.current) term.open(boxRef.current);
      }, 10);
      xtermRef.current = term;
      const firstFit = setTimeout(refit, 200);
      window.addEventListener('resize', refit);
      // The timers can land while the drawer is still opening; the box's own size changes
      // refit as well, at most once a frame, the last one when the drawer has settled.
      let frame = 0;
      const onBoxResize = () => {
        if (frame) return;
        frame = requestAnimationFrame(() => {
          frame = 0;
          refit();
        });
      };
      const boxWatch = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onBoxResize);
      if (boxRef.current) boxWatch?.observe(boxRef.current);
      const typing = term.onData((input) => {
        // A closed session refuses input; Reconnect or Disconnect is the way out.
        callCommand('send_ssh_input', { sessionId: MAIN_SESSION_ID, input }).catch(() => {});
      });
      output.attach((text) => term.write(text));
      return () => {
        clearTimeout(openTimer);
        clearTimeout(firstFit);
        window.removeEventListener('resize', refit);
        boxWatch?.disconnect();
        cancelAnimationFrame(frame);
        typing.dispose();
        term.dispose();
        if (xtermRef.current === term) xtermRef.current = null;
        if (fitRef.current === fit) fitRef.current = null;
      };
    };
    return () => {
      live = false;
      output.stop();
      stopTerminal?.();
    };
  }, [connected, output, refit]);

  // Every change that can move the terminal's box refits it once the drawer has settled.
  useEffect(() => {
    if (!connected || !drawerOpen || !fitRef.current) return;
    setTimeout(refit, 300);
  }, [drawerOpen, connected, view, layout, splitPercent, refit]);

  const disconnect = useCallback(async () => {
    await callCommand('close_ssh_session', { sessionId: MAIN_SESSION_ID }).catch((e) =>
      console.error('[session] close failed:', errorText(e)),
    );
    setConnected(false);
  }, []);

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
  }, [refit]);

  const onAction = useCallback(
    (action: PaletteAction, value?: string) => {
      if (action === 'setView' && value) setView(value);
      else if (action === 'disconnect') void disconnect();
    },
    [disconnect],
  );

  // The split follows the pointer from a press on the bar until its release.
  useEffect(() => {
    if (!dragging) return;
    const body = document.body.style;
    const saved = { cursor: body.cursor, userSelect: body.userSelect };
    body.cursor = layout === 'stacked' ? 'row-resize' : 'col-resize';
    body.userSelect = 'none';
    const move = (e: MouseEvent) => {
      const box = mainRef.current?.getBoundingClientRect();
      if (box) setSplitPercent(splitShare(layout, { x: e.clientX, y: e.clientY }, box));
    };
    const up = () => {
      setDragging(false);
      setTimeout(refit, 50);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', up);
    return () => {
      body.cursor = saved.cursor;
      body.userSelect = saved.userSelect;
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', up);
    };
  }, [dragging, layout, refit]);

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
        {isConnecting && (
          <div className="loading-overlay">
            <div className="spinner" />
            <div className="loading-text">Connecting to Server...</div>
            <div className="loading-subtext">Establishing secure SSH handshake</div>
          </div>
        )}
      </>
    );
  }

  const smartMode = view === 'terminal';
  const split = smartMode && drawerOpen;
  const closeToDashboard = () => setView('dashboard');
  const propsFor = (id: string): Record<string, unknown> => {
    switch (id) {
      case 'dashboard':
        return { user, ip, profileName };
      case 'terminal':
        return { xtermRef, onClose: closeToDashboard, layout, onLayoutChange: setLayout, mainConnections };
      case 'permissions':
        return { isOpen: view === 'permissions', sessionId: MAIN_SESSION_ID, onClose: closeToDashboard };
      default:
        return {};
    }
  };
  const slotStyle = (id: string): CSSProperties =>
    view === id ? { display: id === 'terminal' ? 'block' : 'flex' } : { display: 'none' };
  const flexShare = (parts: number): CSSProperties => ({ flexGrow: parts, flexShrink: 1, flexBasis: 0, minWidth: 0, minHeight: 0 });

  return (
    <div className="app-shell" onDragOver={cancelDrag}>
      <nav className="app-sidebar">
        <div className="sidebar-views">
          {VIEW_TABLE.filter((v) => sidebarItems.includes(v.id)).map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              className="sidebar-icon"
              title={label}
              data-active={view === id}
              onClick={() => {
                setView(id);
                if (id === 'terminal') setDrawerOpen(true);
              }}
            >
              <Icon size={24} />
            </button>
          ))}
        </div>
        <div className="sidebar-spacer" />
        <button type="button" className="sidebar-icon" title="Command Palette (Ctrl+K)" onClick={() => setPaletteOpen(true)}>
          <CommandIcon size={24} />
        </button>
        <button
          type="button"
          className="sidebar-icon"
          title="Settings & Tools"
          data-active={view === 'settings'}
          onClick={() => setView('settings')}
        >
          <SettingsIcon size={24} />
        </button>
        <button type="button" className="sidebar-icon danger" title="Disconnect" onClick={() => void disconnect()}>
          <LogOut size={24} />
        </button>
      </nav>
      <div
        ref={mainRef}
        className={`app-main${smartMode ? ` smart-terminal-layout ${layout}` : ''}`}
        onDragOver={cancelDrag}
      >
        <div className="view-container" onDragOver={cancelDrag} style={split ? flexShare(100 - splitPercent) : undefined}>
          {VIEW_TABLE.map(({ id, component: View }) => (
            <div key={id} className="view-slot" style={slotStyle(id)}>
              <ErrorBoundary>
                <View {...propsFor(id)} />
              </ErrorBoundary>
            </div>
          ))}
          <div className="view-slot" style={slotStyle('settings')}>
            <ErrorBoundary>
              <SettingsView sidebarItems={sidebarItems} setSidebarItems={setSidebarItems} />
            </ErrorBoundary>
          </div>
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
              setDragging(true);
            }}
          />
        )}
      </div>
      <div className="drag-underlay" onDragOver={cancelDrag} />
      <CommandPalette isOpen={paletteOpen} onClose={() => setPaletteOpen(false)} onAction={onAction} />
    </div>
  );
}
