// A stand-in for the window's native interface in page tests: commands answer from a
// table, and emit() delivers an event the way the native side does.
import type { CommandArgs, CommandName, CommandResult } from './commands';
import type { NativeInterface } from './index';
import type { EventRecord } from './types';

type Command = (args: Record<string, unknown>) => unknown;

// What a stand-in answers with: the command's result, at once or later; a command whose
// answer is null may also return nothing.
type Answer<R> = Awaitable<null extends R ? R | void : R>;
type Awaitable<T> = T | Promise<T>;
export type CommandHandler<K extends CommandName> = (args: CommandArgs<K>) => Answer<CommandResult<K>>;

export class FakeNative implements NativeInterface {
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  private commands = new Map<string, Command>();
  private callbacks = new Map<number, (e: EventRecord<unknown>) => void>();
  private listeners = new Map<number, { event: string; handler: number }>();
  private nextId = 1;

  constructor() {
    this.on('plugin:event|listen', ({ event, handler }) => {
      const id = this.nextId++;
      this.listeners.set(id, { event, handler });
      return id;
    });
    this.on('plugin:event|unlisten', ({ eventId }) => {
      this.listeners.delete(eventId);
      return null;
    });
  }

  // A command that answers with its return value, or rejects with what it throws.
  on<K extends CommandName>(cmd: K, command: CommandHandler<K>) {
    this.commands.set(cmd, command as Command);
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}) {
    this.calls.push({ cmd, args });
    const command = this.commands.get(cmd);
    if (!command) throw `Command ${cmd} not found`;
    return command(args);
  }

  transformCallback(fn: (e: EventRecord<unknown>) => void) {
    const id = this.nextId++;
    this.callbacks.set(id, fn);
    return id;
  }

  unregisterCallback(id: number) {
    this.callbacks.delete(id);
  }

  emit(event: string, payload: unknown) {
    for (const [eventId, l] of this.listeners)
      if (l.event === event) this.callbacks.get(l.handler)?.({ event, id: eventId, payload });
  }

  listenerCount(event?: string) {
    let n = 0;
    for (const l of this.listeners.values()) if (event === undefined || l.event === event) n++;
    return n;
  }

  // The arguments of every call of one command, in order.
  callsOf(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  install() {
    window.__QUORLEX_IPC__ = this;
    return this;
  }

  // Takes away whatever install() put in place, so that the next test starts without one.
  static uninstall() {
    delete window.__QUORLEX_IPC__;
  }
}
