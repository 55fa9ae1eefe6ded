import type { ReactElement } from 'react';
import { MainSessionProvider, type MainSession } from '../mainSession';
import { MAIN_SESSION_ID } from '../session';

// A main session as App provides it, for views rendered on their own; `session` overrides
// the fields a test cares about.
export function inMainSession(element: ReactElement, session: Partial<MainSession> = {}) {
  const value: MainSession = {
    sessionId: MAIN_SESSION_ID,
    user: '',
    ip: '',
    profileName: '',
    connections: 0,
    xtermRef: { current: null },
    activeView: '',
    closeView: () => {},
    layout: 'side-by-side',
    setLayout: () => {},
    ...session,
  };
  return <MainSessionProvider value={value}>{element}</MainSessionProvider>;
}
