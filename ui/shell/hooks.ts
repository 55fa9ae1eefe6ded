// Hooks that views share: a value kept both as state and as a ref, and a host listing read
// on mount and on demand.
import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { errorText } from '../bridge';
import { runOnHost } from './host';

type Update<T> = T | ((current: T) => T);

// State for drawing, and a ref that code running after an await or a timer reads: the ref
// is set at once, so a check made before the next render sees the new value.
export function useStateRef<T>(initial: T): [T, (next: Update<T>) => void, MutableRefObject<T>] {
  const [value, setValue] = useState(initial);
  const ref = useRef(initial);
  const set = useCallback((next: Update<T>) => {
    ref.current = typeof next === 'function' ? (next as (current: T) => T)(ref.current) : next;
    setValue(ref.current);
  }, []);
  return [value, set, ref];
}

// Numbers the reads of one source: only the newest read's answer may be applied, so a slow
// earlier read never overwrites what a later one showed.
export function useLatestOnly() {
  const latest = useRef(0);
  return useCallback(() => {
    const seq = ++latest.current;
    return () => seq === latest.current;
  }, []);
}

// A listing read on mount and on demand. The busy flag is state for drawing and a ref for the
// checks made after an await; it stays set until the newest read has ended. A failed read
// is the error line.
export function useHostListing<T>(read: () => Promise<T[]>) {
  const [items, setItems] = useState<T[]>([]);
  const [busy, setBusy, busyRef] = useStateRef(false);
  const [error, setError] = useState<string | null>(null);
  const readRef = useRef(read);
  readRef.current = read;
  const begin = useLatestOnly();
  const load = useCallback(async () => {
    const current = begin();
    setBusy(true);
    setError(null);
    try {
      const got = await readRef.current();
      if (current()) setItems(got);
    } catch (e) {
      if (current()) setError(errorText(e));
    } finally {
      if (current()) setBusy(false);
    }
  }, [begin, setBusy]);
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
