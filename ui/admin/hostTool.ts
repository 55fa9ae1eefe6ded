// The cycle of the program-backed host views: a probe that prints "missing", a listing, a
// one-click install followed by a refresh 2000 ms later.
import { useCallback, useRef, useState } from 'react';
import { errorText } from '../bridge';
import { runOnHost } from '../shell/host';
import { hostRefusal, probeSaysMissing } from './hostParsers';

export const REFRESH_AFTER_ACTION_MS = 1000;
export const REFRESH_AFTER_INSTALL_MS = 2000;

// A command built to end in "ok" on success: its output, or a rejection with the host's own
// first line, so that a refusal takes the caller's failure path like a failed call.
export async function runConfirmed(command: string): Promise<string> {
  const output = await runOnHost(command);
  const refusal = hostRefusal(output);
  if (refusal !== null) throw new Error(refusal);
  return output;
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
