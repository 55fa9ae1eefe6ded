// What every host panel shares: one command on the main session, and the cycle of the
// program-backed views (a probe that prints "missing", a listing, a one-click install
// followed by a refresh 2000 ms later).
import { useCallback, useEffect, useRef, useState } from 'react';
import { callCommand, errorText } from '../bridge';
import { MAIN_SESSION_ID } from '../shell/session';
import { hostRefusal, probeSaysMissing } from './hostParsers';

export const REFRESH_AFTER_ACTION_MS = 1000;
export const REFRESH_AFTER_INSTALL_MS = 2000;

// Standard output of one command on the connected host; rejects with the native text.
export function runOnHost(command: string): Promise<string> {
  return callCommand('exec_ssh_command', { sessionId: MAIN_SESSION_ID, command });
}

// A command built to end in "ok" on success: its output, or a rejection with the host's own
// first line, so that a refusal takes the caller's failure path like a failed call.
export async function runConfirmed(command: string): Promise<string> {
  const output = await runOnHost(command);
  const refusal = hostRefusal(output);
  if (refusal !== null) throw new Error(refusal);
  return output;
}

// A settings panel's listing, read on mount and on demand. The busy flag is state for
// drawing and a ref for the checks made after an await; a failed read is the error line.
export function useHostListing<T>(read: () => Promise<T[]>) {
  const [items, setItems] = useState<T[]>([]);
  const [busy, setBusyState] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busyRef = useRef(false);
  const readRef = useRef(read);
  readRef.current = read;
  const setBusy = useCallback((b: boolean) => {
    busyRef.current = b;
    setBusyState(b);
  }, []);
  const load = useCallback(async () => {
    setBusy(true);
    setError(null);
    try {
      setItems(await readRef.current());
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
    }
  }, [setBusy]);
  useEffect(() => {
    void load();
  }, [load]);
  // A change made on the host, then the listing read again. A failure becomes the error line
  // "<failure>: <text>" and the listing stays as it was.
  const changeThenLoad = useCallback(
    async (command: string, failure: string) => {
      setBusy(true);
      try {
        await runOnHost(command);
      } catch (e) {
        setError(`${failure}: ${errorText(e)}`);
        setBusy(false);
        return;
      }
      await load();
    },
    [setBusy, load],
  );
  return { items, setItems, busy, busyRef, setBusy, error, setError, load, changeThenLoad };
}

export interface ToolCycleOptions {
  probe: string;
  install: string;
  // Runs the listing once the probe found the program.
  list: () => Promise<void>;
  // Called at a refresh's start, when the probe finds the program missing, and with the text
  // of a failed probe or listing.
  onStart?: () => void;
  onMissing?: () => void;
  onFailure: (text: string) => void;
  setBusy: (busy: boolean) => void;
  setError: (text: string | null) => void;
}

export function useToolCycle(options: ToolCycleOptions) {
  const opts = useRef(options);
  opts.current = options;
  const [missing, setMissing] = useState(false);
  const [installing, setInstalling] = useState(false);

  const refresh = useCallback(async () => {
    const o = opts.current;
    o.setBusy(true);
    o.setError(null);
    o.onStart?.();
    try {
      if (probeSaysMissing(await runOnHost(o.probe))) {
        setMissing(true);
        o.onMissing?.();
        return;
      }
      setMissing(false);
      await o.list();
    } catch (e) {
      opts.current.onFailure(errorText(e));
    } finally {
      opts.current.setBusy(false);
    }
  }, []);

  // Installing lasts until the refresh after a successful install has ended, so that the
  // missing block either goes or offers its button again.
  const install = useCallback(async () => {
    setInstalling(true);
    opts.current.setError(null);
    try {
      await runConfirmed(opts.current.install);
    } catch (e) {
      opts.current.setError(`Installation failed: ${errorText(e)}`);
      setInstalling(false);
      return;
    }
    setTimeout(() => {
      void refresh().finally(() => setInstalling(false));
    }, REFRESH_AFTER_INSTALL_MS);
  }, [refresh]);

  const refreshLater = useCallback(() => {
    setTimeout(() => void refresh(), REFRESH_AFTER_ACTION_MS);
  }, [refresh]);

  return { missing, installing, refresh, install, refreshLater };
}
