// The transfers list as pure functions of the list and one progress event. Each event gets
// a number that only grows; an entry remembers the number of the last event of its group, so
// a removal planned after "finished" can tell whether the group has moved on since.
import type { TransferProgress } from '../bridge';

export interface TransferEntry {
  id: string;
  root_name: string;
  filename: string;
  status: string;
  progress?: number;
  details: string;
  error?: string;
  lastEvent: number;
}

export const TRANSFER_LINGER_MS = 4000;

export function transferKey(payload: Partial<TransferProgress>): string {
  return payload.root_name ? payload.root_name : 'General';
}

export function applyTransfer(list: TransferEntry[], payload: TransferProgress, eventNo: number): TransferEntry[] {
  const id = transferKey(payload);
  const present: Partial<TransferProgress> = Object.fromEntries(Object.entries(payload).filter(([, v]) => v !== undefined && v !== null));
  const at = list.findIndex((e) => e.id === id);
  if (at < 0) {
    const created: TransferEntry = {
      root_name: '',
      filename: '',
      status: '',
      details: '',
      ...present,
      id,
      lastEvent: eventNo,
    };
    return [...list, created];
  }
  const old = list[at]!;
  const merged: TransferEntry = {
    ...old,
    ...present,
    id,
    filename: payload.filename ? payload.filename : old.filename,
    lastEvent: eventNo,
  };
  return list.map((e, i) => (i === at ? merged : e));
}

// Whether this event plans the entry's removal: a finished group goes after a while, a
// failed one stays until the user clears the list (it may be the only sign of the failure).
export function schedulesRemoval(payload: TransferProgress): boolean {
  return payload.status === 'finished';
}

export function expireTransfer(list: TransferEntry[], id: string, eventNo: number): TransferEntry[] {
  const stale = list.find((e) => e.id === id && e.lastEvent === eventNo && e.status === 'finished');
  return stale ? list.filter((e) => e !== stale) : list;
}
