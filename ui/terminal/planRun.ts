// Running an approved plan in the main terminal: each step is typed with a suffix that
// writes its exit status to a file on the host, and the file is polled over the exec
// connection. A failed step asks the assistant for a fix, up to three times in a row.
import {
  exitCodeFile,
  readExitCodeCommand,
  removeExitCodeCommand,
  stepInputLine,
} from '../shell/hostCommands';
import type { PlanStep } from './commandPlan';
import type { NewEntry } from './timeline';

export const MAX_FIXUP_ROUNDS = 3;
export const STEP_TIMEOUT_MS = 120000;
const FIRST_POLL_DELAY_MS = 500;
const POLL_DELAY_STEP_MS = 250;
const MAX_POLL_DELAY_MS = 2000;
const NEXT_STEP_PAUSE_MS = 300;
const FIXUP_DELAY_MS = 800;

export interface RunnerDeps {
  // send_ssh_input and exec_ssh_command on the main session.
  sendInput(input: string): Promise<unknown>;
  exec(command: string): Promise<string>;
  now(): number;
  sleep(ms: number): Promise<void>;
  // Four base-36 digits, unguessable: the status file sits in the host's shared /tmp.
  randomDigits(): string;
  confirm(text: string): Promise<boolean>;
  // The plan's steps as they stand now, or null when the plan is gone.
  planSteps(planId: string): PlanStep[] | null;
  updateStep(planId: string, index: number, patch: Partial<PlanStep>): void;
  appendEntry(entry: NewEntry): void;
  captureScreen(): string;
  sendRequest(text: string, show: boolean): void;
  // Told whenever the plan being run or the busy state changes, to redraw.
  changed(): void;
}

export function secureRandomDigits(): string {
  const [value] = crypto.getRandomValues(new Uint32Array(1));
  return (value! % 36 ** 4).toString(36).padStart(4, '0');
}

// A step that ended without a status may still hold the terminal (an editor, an open quote,
// a login shell); whatever is typed next goes into it.
interface Unfinished {
  text: string;
  file: string;
}

export class PlanRunner {
  private running = false;
  private executing: string | null = null;
  private fixupCount = 0;
  // Voiding a run (Cancel, Reset, Reconnect, destroying the view) raises the epoch; every
  // await and timer of a run checks that its epoch still stands.
  private epoch = 0;
  private starting = false;
  private unfinished: Unfinished | null = null;
  // The step typed last whose status has not been read yet.
  private inFlight: Unfinished | null = null;

  constructor(private deps: RunnerDeps) {}

  get isRunning() {
    return this.running;
  }

  get executingPlan() {
    return this.executing;
  }

  // Nothing may be typed while a run is under way or about to start.
  get busy() {
    return this.running || this.starting;
  }

  get fixups() {
    return this.fixupCount;
  }

  async approvePlan(planId: string): Promise<void> {
    if (this.busy || !this.deps.planSteps(planId)) return;
    if (!(await this.clearToType())) return;
    if (this.running || !this.deps.planSteps(planId)) return;
    this.running = true;
    this.executing = planId;
    this.deps.changed();
    await this.runStep(planId, 0, this.epoch);
  }

  // "Run individually" and a code panel's "Run": typed as it stands, no status kept.
  async runText(text: string): Promise<void> {
    if (this.busy) return;
    if (!(await this.clearToType())) return;
    if (this.running) return;
    this.deps.sendInput(`${text}\n`).catch(() => undefined);
  }

  cancelRun() {
    this.epoch++;
    // Marked at once: the next thing may be typed before the voided wait notices.
    if (this.inFlight) this.unfinished = this.inFlight;
    this.inFlight = null;
    this.stop();
  }

  // A new main-session connection: a run would go on in a fresh shell without what the
  // earlier steps did, and an unfinished step of the old shell holds nothing any more.
  newConnection() {
    this.cancelRun();
    this.unfinished = null;
  }

  private stop() {
    const was = this.running || this.executing !== null;
    this.running = false;
    this.executing = null;
    if (was) this.deps.changed();
  }

  private alive(epoch: number) {
    return this.running && this.epoch === epoch;
  }

  // Before anything else is typed, a step left unfinished is looked at once more: when its
  // status has come, it is gone; otherwise the user decides.
  private async clearToType(): Promise<boolean> {
    const mark = this.unfinished;
    if (!mark) return true;
    this.starting = true;
    this.deps.changed();
    try {
      const status = await this.readStatus(mark.file);
      // A new connection meanwhile has cleared the mark: nothing holds its terminal.
      if (this.unfinished !== mark) return this.unfinished === null;
      if (status !== null) {
        this.unfinished = null;
        this.removeFile(mark.file);
        return true;
      }
      const ok = await this.deps.confirm(
        `The command ${mark.text} has not finished in the terminal. Anything run now is typed into it. Run anyway?`,
      );
      if (ok && this.unfinished === mark) this.unfinished = null;
      return ok;
    } finally {
      this.starting = false;
      this.deps.changed();
    }
  }

  private async runStep(planId: string, start: number, epoch: number): Promise<void> {
    if (!this.alive(epoch)) return;
    const steps = this.deps.planSteps(planId);
    if (!steps) {
      this.stop();
      return;
    }
    let i = start;
    while (i < steps.length && !steps[i]!.enabled) {
      this.deps.updateStep(planId, i, { status: 'skipped' });
      i++;
    }
    if (i >= steps.length) {
      this.stop();
      return;
    }
    const text = steps[i]!.text;
    this.deps.updateStep(planId, i, { status: 'running' });
    const started = this.deps.now();
    const file = exitCodeFile(started.toString(36) + this.deps.randomDigits());
    const step = { text, file };
    this.inFlight = step;
    try {
      await this.deps.sendInput(stepInputLine(text, file));
    } catch {
      // The terminal session is gone: the step stays running until Cancel.
      if (this.inFlight === step) this.inFlight = null;
      return;
    }
    if (this.epoch !== epoch) return;
    const status = await this.waitForExitCode(file, STEP_TIMEOUT_MS, epoch);
    if (this.inFlight === step) this.inFlight = null;
    if (status === null) {
      if (this.epoch === epoch) this.unfinished = step;
    } else if (this.unfinished === step) {
      // A poll under way when the run was voided still brought the status: nothing holds
      // the terminal.
      this.unfinished = null;
    }
    if (!this.alive(epoch)) return;
    const duration = ((this.deps.now() - started) / 1000).toFixed(1);
    if (status !== 0) {
      await this.stepFailed(planId, i, text, status ?? -1, duration, epoch);
      return;
    }
    this.deps.updateStep(planId, i, { status: 'completed', exitCode: 0, duration });
    this.fixupCount = 0;
    await this.deps.sleep(NEXT_STEP_PAUSE_MS);
    await this.runStep(planId, i + 1, epoch);
  }

  private async stepFailed(planId: string, index: number, text: string, code: number, duration: string, epoch: number) {
    this.deps.updateStep(planId, index, { status: 'failed', exitCode: code, duration });
    if (this.fixupCount >= MAX_FIXUP_ROUNDS) {
      this.stop();
      this.deps.appendEntry({
        type: 'ai_message',
        content: `Max retries (${MAX_FIXUP_ROUNDS}) reached for command: \`${text}\`. Execution stopped.`,
      });
      return;
    }
    this.fixupCount++;
    const retry = this.fixupCount;
    this.stop();
    await this.deps.sleep(FIXUP_DELAY_MS);
    if (this.epoch !== epoch) return;
    const screen = this.deps.captureScreen();
    const failure =
      code === -1
        ? `Command timed out after 2 minutes: \`${text}\``
        : `Command failed (exit code ${code}): \`${text}\``;
    this.deps.appendEntry({ type: 'error_recovery', failedCommand: text, exitCode: code, retryNum: retry });
    this.deps.sendRequest(
      `${failure}\n\nTerminal output:\n\`\`\`\n${screen}\n\`\`\`\n\nPlease analyze the error and provide a fix as a command plan. Retry ${retry}/${MAX_FIXUP_ROUNDS}.`,
      false,
    );
  }

  // The step's exit status, or null when none came within the limit or the run was voided.
  private async waitForExitCode(file: string, limitMs: number, epoch: number): Promise<number | null> {
    const start = this.deps.now();
    let delay = FIRST_POLL_DELAY_MS;
    while (this.deps.now() - start < limitMs && this.alive(epoch)) {
      await this.deps.sleep(delay);
      delay = Math.min(delay + POLL_DELAY_STEP_MS, MAX_POLL_DELAY_MS);
      if (!this.alive(epoch)) break;
      const status = await this.readStatus(file);
      if (status !== null) {
        this.removeFile(file);
        return status;
      }
    }
    this.removeFile(file);
    return null;
  }

  private async readStatus(file: string): Promise<number | null> {
    try {
      const out = (await this.deps.exec(readExitCodeCommand(file))).trim();
      return /^[0-9]+$/.test(out) ? parseInt(out, 10) : null;
    } catch {
      return null;
    }
  }

  private removeFile(file: string) {
    this.deps.exec(removeExitCodeCommand(file)).catch(() => undefined);
  }
}
