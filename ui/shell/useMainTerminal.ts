import { useCallback, useEffect, useRef, type RefObject } from 'react';
import type { Terminal } from '@xterm/xterm';
import { errorText } from '../bridge';
import { loadTerminal, type TerminalModules } from './loadTerminal';
import type { MainOutput } from './mainOutput';
import type { SessionAddon } from './sessionAddon';
import { MAIN_SESSION_ID } from './session';
import { MAIN_TERMINAL_OPTIONS } from './terminalOptions';

// The main terminal: it exists exactly while connected, in `boxRef`'s box, bound to the main
// session. Its module is fetched with the first main layout; output that arrives meanwhile
// waits in `output`. `refit` fits it to its box and tells the host the size.
export function useMainTerminal(connected: boolean, boxRef: RefObject<HTMLDivElement | null>, output: MainOutput) {
  const xtermRef = useRef<Terminal | null>(null);
  const sessionRef = useRef<SessionAddon | null>(null);

  const refit = useCallback(() => {
    if (xtermRef.current) sessionRef.current?.fit();
  }, []);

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
    const startTerminal = ({ Terminal, FitAddon, SessionAddon }: TerminalModules) => {
      const term = new Terminal(MAIN_TERMINAL_OPTIONS);
      const fit = new FitAddon();
      term.loadAddon(fit);
      const session = new SessionAddon(MAIN_SESSION_ID, { output, fit });
      sessionRef.current = session;
      const openTimer = setTimeout(() => {
        if (boxRef.current) term.open(boxRef.current);
      }, 10);
      xtermRef.current = term;
      const firstFit = setTimeout(refit, 200);
      window.addEventListener('resize', refit);
      // The timers can land while the drawer is still opening; the box's own size changes
      // refit as well, the last one when the drawer has settled.
      if (boxRef.current) session.watchBox(boxRef.current, { perFrame: true });
      term.loadAddon(session);
      return () => {
        clearTimeout(openTimer);
        clearTimeout(firstFit);
        window.removeEventListener('resize', refit);
        session.dispose();
        term.dispose();
        if (xtermRef.current === term) xtermRef.current = null;
        if (sessionRef.current === session) sessionRef.current = null;
      };
    };
    return () => {
      live = false;
      output.stop();
      stopTerminal?.();
    };
  }, [connected, output, refit, boxRef]);

  return { xtermRef, refit };
}
