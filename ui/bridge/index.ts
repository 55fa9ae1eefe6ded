// The only code of the page that talks to the native side. The window provides its
// interface as window.__QUORLEX_IPC__ before any page script runs.
import type { CommandArgs, CommandName, CommandResult, CommandWithoutArgs, NoArgs } from './commands';
import type { EventRecord, OpenDialogOptions } from './types';

export type * from './types';
export type * from './commands';

export interface NativeInterface {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  transformCallback(fn: (event: EventRecord<unknown>) => void): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QUORLEX_IPC__?: NativeInterface;
  }
}

function native(): NativeInterface {
  const ipc = window.__QUORLEX_IPC__;
  if (!ipc) throw 'The native side is not available';
  return ipc;
}

// Resolves with the command's JSON result, or rejects with its error text.
export function callCommand<K extends CommandWithoutArgs>(name: K, args?: NoArgs): Promise<CommandResult<K>>;
export function callCommand<K extends CommandName>(name: K, args: CommandArgs<K>): Promise<CommandResult<K>>;
export function callCommand(name: CommandName, args: object = {}): Promise<unknown> {
  try {
    return native().invoke(name, args as Record<string, unknown>);
  } catch (e) {
    return Promise.reject(e);
  }
}

export type StopListening = () => void;

// Resolves once the native side has registered the listener; events emitted before that
// are not delivered. The stop function removes the handler at once.
export async function listenEvent<T>(event: string, handler: (event: EventRecord<T>) => void): Promise<StopListening> {
  const ipc = native();
  const handlerId = ipc.transformCallback(handler as (event: EventRecord<unknown>) => void);
  let eventId: number;
  try {
    eventId = await callCommand('plugin:event|listen', { event, handler: handlerId });
  } catch (e) {
    ipc.unregisterCallback(handlerId);
    throw e;
  }
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    ipc.unregisterCallback(handlerId);
    callCommand('plugin:event|unlisten', { event, eventId }).catch((e) =>
      console.error('[bridge] unlisten failed:', errorText(e)),
    );
  };
}

// The native "open" dialog: the chosen path, or null when the user cancels.
export async function nativeOpenDialog(options: OpenDialogOptions): Promise<string | null> {
  const chosen = await callCommand('plugin:dialog|open', { options });
  if (Array.isArray(chosen)) return chosen[0] ?? null;
  return chosen;
}

// Any rejection as the plain text the user sees.
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === 'object' && 'message' in error && typeof error.message === 'string')
    return error.message;
  if (error === undefined || error === null) return 'Unknown error';
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}
