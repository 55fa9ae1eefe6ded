// The hub's sessions: the saved profiles, each profile's connection state, and the panes of
// the connected ones, with their outputs kept from before each connect.
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand, errorText } from '../bridge';
import type { Profile } from '../bridge/types';
import { useStateRef } from '../shell/hooks';
import { MainOutput } from '../shell/mainOutput';
import { activeAfterClose, type HubPane } from './PaneManager';
import type { ConnectionState } from './ServerGrid';

export const hubSessionId = (profileId: string) => `term-${profileId}`;

const newPaneId = () => `pane-${Math.random().toString(36).substring(2, 11)}`;

export function useHubSessions() {
  const [profiles, setProfiles] = useState<Profile[]>([]);
  // Read after awaits and on discard: the current values.
  const [connectionStates, setStates, statesRef] = useStateRef<Record<string, ConnectionState>>({});
  const [panes, setPanes, panesRef] = useStateRef<HubPane[]>([]);
  const [activePaneId, setActivePaneId, activeRef] = useStateRef<string | null>(null);
  const outputs = useRef(new Map<string, MainOutput>());
  const discarded = useRef(false);

  const setState = useCallback(
    (profileId: string, state: ConnectionState) => setStates((states) => ({ ...states, [profileId]: state })),
    [setStates],
  );

  const loadProfiles = useCallback(async () => {
    try {
      const list = await callCommand('load_profiles');
      if (!discarded.current) setProfiles(list);
    } catch (e) {
      console.error('Failed to load profiles:', errorText(e));
    }
  }, []);

  useEffect(() => {
    discarded.current = false;
    void loadProfiles();
    const outputMap = outputs.current;
    return () => {
      // Sessions of a discarded hub could never be closed again: close them now. A connect
      // still under way closes its own session when it settles.
      discarded.current = true;
      // eslint-disable-next-line react-hooks/exhaustive-deps -- the states at discard time are the ones to read
      for (const [profileId, state] of Object.entries(statesRef.current))
        if (state === 'connected')
          callCommand('close_ssh_session', { sessionId: hubSessionId(profileId) }).catch(() => undefined);
      for (const output of outputMap.values()) output.stop();
      outputMap.clear();
    };
  }, [loadProfiles, statesRef]);

  const connectServer = useCallback(
    async (profile: Profile) => {
      const state = statesRef.current[profile.id] ?? 'idle';
      if (state !== 'idle' && state !== 'failed') return;
      const sessionId = hubSessionId(profile.id);
      setState(profile.id, 'connecting');
      // Listening before the connect keeps the banner and the first prompt.
      const output = new MainOutput(sessionId);
      outputs.current.get(sessionId)?.stop();
      outputs.current.set(sessionId, output);
      await output.listen();
      try {
        await callCommand('connect_to_profile', { profileId: profile.id, sessionId });
      } catch (e) {
        console.error('Connection failed:', errorText(e));
        output.stop();
        if (outputs.current.get(sessionId) === output) outputs.current.delete(sessionId);
        if (!discarded.current) setState(profile.id, 'failed');
        return;
      }
      if (discarded.current) {
        output.stop();
        callCommand('close_ssh_session', { sessionId }).catch(() => undefined);
        return;
      }
      setState(profile.id, 'connected');
      const pane: HubPane = { id: newPaneId(), sessionId, profile };
      setPanes((list) => [...list, pane]);
      setActivePaneId(pane.id);
    },
    [statesRef, setState, setPanes, setActivePaneId],
  );

  const disconnectServer = useCallback(
    async (profileId: string) => {
      const sessionId = hubSessionId(profileId);
      await callCommand('close_ssh_session', { sessionId }).catch((e) =>
        console.error('[termhub] close failed:', errorText(e)),
      );
      if (discarded.current) return;
      setState(profileId, 'idle');
      const gone = panesRef.current.filter((p) => p.profile?.id === profileId).map((p) => p.id);
      let active = activeRef.current;
      let list = panesRef.current;
      for (const id of gone) {
        active = activeAfterClose(list, active, id);
        list = list.filter((p) => p.id !== id);
      }
      setPanes(list);
      setActivePaneId(active);
      outputs.current.delete(sessionId);
    },
    [setState, panesRef, activeRef, setPanes, setActivePaneId],
  );

  return { profiles, loadProfiles, connectionStates, panes, setPanes, activePaneId, setActivePaneId, outputs, connectServer, disconnectServer };
}
