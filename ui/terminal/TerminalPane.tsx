import { useEffect, useRef } from 'react';
import { Terminal } from '@xterm/xterm';
import { FitAddon } from '@xterm/addon-fit';
import '@xterm/xterm/css/xterm.css';
import type { Profile } from '../bridge/types';
import { MainOutput } from '../shell/mainOutput';
import { SessionAddon } from '../shell/sessionAddon';
import './panes.css';

export const PANE_TERMINAL_OPTIONS = {
  cursorBlink: true,
  fontFamily: 'JetBrains Mono, monospace',
  fontSize: 13,
  theme: {
    background: '#0a0e17',
    foreground: '#c9d1d9',
    cursor: '#3b82f6',
    selectionBackground: '#1c2a42',
    black: '#0a0e17',
    red: '#ef4444',
    green: '#10b981',
    yellow: '#f59e0b',
    blue: '#3b82f6',
    magenta: '#8b5cf6',
    cyan: '#06b6d4',
    white: '#e8edf5',
  },
};

const FIRST_FIT_MS = 150;
const ACTIVATE_FIT_MS = 100;

export interface TerminalPaneProps {
  sessionId: string;
  profile?: Profile;
  isActive: boolean;
  onFocus: () => void;
  // The session's output as it has been kept since before the connect; without one the pane
  // listens by itself.
  output?: MainOutput;
}

export function TerminalPane({ sessionId, profile, isActive, onFocus, output }: TerminalPaneProps) {
  const bodyRef = useRef<HTMLDivElement>(null);
  const sessionRef = useRef<SessionAddon | null>(null);

  // Created once for the pane's session and released when the pane goes.
  useEffect(() => {
    const body = bodyRef.current!;
    const term = new Terminal(PANE_TERMINAL_OPTIONS);
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(body);
    const stream = output ?? new MainOutput(sessionId);
    const session = new SessionAddon(sessionId, {
      output: stream,
      fit,
      fitFailure: 'Pane resize failed:',
      onInputRefused: (message) => term.write(`\r\n\x1b[31m[Error] ${message}\x1b[0m\r\n`),
    });
    term.loadAddon(session);
    sessionRef.current = session;
    if (!output) void stream.listen();
    const firstFit = setTimeout(() => session.fit(), FIRST_FIT_MS);
    session.watchBox(body);
    return () => {
      clearTimeout(firstFit);
      session.dispose();
      sessionRef.current = null;
      term.dispose();
    };
    // The pane is bound to its session for its whole life.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!isActive) return;
    const timer = setTimeout(() => sessionRef.current?.fit('Fit on activate failed:'), ACTIVATE_FIT_MS);
    return () => clearTimeout(timer);
  }, [isActive, sessionId]);

  return (
    <div className={`tp${isActive ? ' tp--active' : ''}`} onClick={onFocus}>
      <div className="tp__header">
        <div className="tp__header-left">
          <span className="tp__indicator" />
          <span className="tp__title">{profile ? profile.name : 'Terminal'}</span>
        </div>
        <span className="tp__session-id">{profile ? `${profile.user}@${profile.ip}` : sessionId}</span>
      </div>
      <div className="tp__body" ref={bodyRef} />
    </div>
  );
}
