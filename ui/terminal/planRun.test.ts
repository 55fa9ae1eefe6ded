import { describe, expect, it } from 'vitest';
import { newStep, type PlanStep } from './commandPlan';
import { PlanRunner, secureRandomDigits } from './planRun';
import type { NewEntry } from './timeline';

const START = 1_700_000_000_000;
const RUN_ID = START.toString(36) + 'ab12';
const FILE = `/tmp/.tarnwick_rc_${RUN_ID}`;

type Poll = string | 'reject';

// A runner over scripted polls and a clock that moves only when the runner waits.
function harness(opts: { polls?: Poll[]; confirm?: boolean } = {}) {
  const polls = [...(opts.polls ?? [])];
  const log = {
    typed: [] as string[],
    execs: [] as string[],
    sleeps: [] as number[],
    entries: [] as NewEntry[],
    requests: [] as string[],
    confirms: [] as string[],
  };
  let now = START;
  const plans = new Map<string, PlanStep[]>();
  const hooks: { onPoll?: (n: number) => void; onSleep?: (ms: number) => void } = {};
  let pollCount = 0;
  const runner: PlanRunner = new PlanRunner({
    sendInput: async (input) => {
      log.typed.push(input);
    },
    exec: async (command) => {
      log.execs.push(command);
      if (!command.startsWith('cat ')) return '';
      hooks.onPoll?.(++pollCount);
      const next = polls.shift();
      if (next === 'reject') throw '[Session(-7)] Unable to send channel data';
      return next ?? '';
    },
    now: () => now,
    sleep: async (ms) => {
      log.sleeps.push(ms);
      now += ms;
      hooks.onSleep?.(ms);
    },
    randomDigits: () => 'ab12',
    confirm: async (text) => {
      log.confirms.push(text);
      return opts.confirm ?? false;
    },
    planSteps: (id) => plans.get(id) ?? null,
    updateStep: (id, i, patch) => {
      const steps = [...plans.get(id)!];
      steps[i] = { ...steps[i]!, ...patch };
      plans.set(id, steps);
    },
    appendEntry: (e) => log.entries.push(e),
    captureScreen: () => 'screen\n',
    sendRequest: (text) => log.requests.push(text),
    changed: () => undefined,
  });
  const plan = (id: string, ...texts: (string | [string, boolean])[]) =>
    plans.set(
      id,
      texts.map((t) => (Array.isArray(t) ? { ...newStep(t[0], ''), enabled: t[1] } : newStep(t, ''))),
    );
  const statuses = (id: string) => plans.get(id)!.map((s) => s.status);
  const polled = () => log.execs.filter((c) => c.startsWith('cat ')).length;
  const removed = () => log.execs.filter((c) => c.startsWith('rm -f '));
  return { runner, log, plans, plan, statuses, hooks, polls, polled, removed, setPolls: (p: Poll[]) => polls.push(...p) };
}

describe('PlanRunner: one step', () => {
  it('types the step with its status suffix, polls its file and removes it', async () => {
    const h = harness({ polls: ['0'] });
    h.plan('p', 'cd /srv\nls');
    await h.runner.approvePlan('p');
    expect(h.log.typed).toEqual([`cd /srv\nls ; echo $? > ${FILE}\n`]);
    expect(h.log.execs).toEqual([`cat ${FILE} 2>/dev/null`, `rm -f ${FILE}`]);
    expect(h.plans.get('p')![0]).toMatchObject({ status: 'completed', exitCode: 0, duration: '0.5' });
    expect(h.runner.isRunning).toBe(false);
    expect(h.runner.executingPlan).toBeNull();
  });

  it.each<[string, Poll[], string, number | null, number]>([
    ['status 0 completes', ['0'], 'completed', 0, 1],
    ['status 2 fails', ['2'], 'failed', 2, 1],
    ['empty, letters and a rejection count as no status yet', ['', 'abc', 'reject', ' 0\n'], 'completed', 0, 4],
    ['status 255 fails with that value', ['', '255'], 'failed', 255, 2],
  ])('%s', async (_name, polls, status, exitCode, pollCount) => {
    const h = harness({ polls });
    h.plan('p', 'make');
    await h.runner.approvePlan('p');
    expect(h.plans.get('p')![0]).toMatchObject({ status, exitCode });
    expect(h.polled()).toBe(pollCount);
    expect(h.removed()).toHaveLength(1);
  });

  it('waits 500 ms, then 250 ms more each round up to 2 s, and gives up after 120 s', async () => {
    const h = harness();
    h.plan('p', 'sleep 300');
    await h.runner.approvePlan('p');
    const pollDelays = h.log.sleeps.slice(0, -1);
    expect(pollDelays.slice(0, 8)).toEqual([500, 750, 1000, 1250, 1500, 1750, 2000, 2000]);
    expect(pollDelays.slice(8).every((d) => d === 2000)).toBe(true);
    const total = pollDelays.reduce((a, b) => a + b, 0);
    expect(total).toBeGreaterThanOrEqual(120000);
    expect(total - pollDelays[pollDelays.length - 1]!).toBeLessThan(120000);
    expect(h.polled()).toBe(pollDelays.length);
    expect(h.plans.get('p')![0]).toMatchObject({ status: 'failed', exitCode: -1, duration: (total / 1000).toFixed(1) });
    expect(h.log.sleeps.at(-1)).toBe(800);
    expect(h.log.requests[0]).toBe(
      'Command timed out after 2 minutes: `sleep 300`\n\nTerminal output:\n```\nscreen\n\n```\n\n' +
        'Please analyze the error and provide a fix as a command plan. Retry 1/3.',
    );
  });
});

describe('PlanRunner: plans', () => {
  it('marks every disabled step skipped, at the start, in the middle and at the end', async () => {
    const h = harness({ polls: ['0', '0'] });
    h.plan('p', ['a', false], 'b', ['c', false], 'd', ['e', false]);
    await h.runner.approvePlan('p');
    expect(h.statuses('p')).toEqual(['skipped', 'completed', 'skipped', 'completed', 'skipped']);
    expect(h.log.typed.map((t) => t.split(' ')[0])).toEqual(['b', 'd']);
    expect(h.log.sleeps.filter((s) => s === 300)).toHaveLength(2);
  });

  it.each([
    ['all disabled', [['a', false] as [string, boolean]]],
    ['no steps', []],
  ])('a plan with %s ends at once', async (_name, steps) => {
    const h = harness();
    h.plan('p', ...steps);
    await h.runner.approvePlan('p');
    expect(h.log.typed).toEqual([]);
    expect(h.runner.isRunning).toBe(false);
  });

  it('stops at a failed step, leaving the later ones pending, and asks for a fix after 800 ms', async () => {
    const h = harness({ polls: ['0', '1'] });
    h.plan('p', 'a', 'b', 'c');
    await h.runner.approvePlan('p');
    expect(h.statuses('p')).toEqual(['completed', 'failed', 'pending']);
    expect(h.log.entries).toEqual([{ type: 'error_recovery', failedCommand: 'b', exitCode: 1, retryNum: 1 }]);
    expect(h.log.requests[0]).toMatch(/^Command failed \(exit code 1\): `b`\n\nTerminal output:\n```\nscreen\n\n```\n\n.*Retry 1\/3\.$/s);
  });

  it('counts fix-ups 1 to 3, stops at the fourth failure, and a completed step resets the count', async () => {
    const h = harness();
    const failOnce = async (id: string) => {
      h.setPolls(['1']);
      h.plan(id, `fail-${id}`);
      await h.runner.approvePlan(id);
    };
    for (const id of ['a', 'b', 'c']) await failOnce(id);
    expect(h.log.entries.map((e) => e.type === 'error_recovery' && e.retryNum)).toEqual([1, 2, 3]);
    await failOnce('d');
    expect(h.log.requests).toHaveLength(3);
    expect(h.log.entries.at(-1)).toEqual({
      type: 'ai_message',
      content: 'Max retries (3) reached for command: `fail-d`. Execution stopped.',
    });
    h.setPolls(['0']);
    h.plan('ok', 'true');
    await h.runner.approvePlan('ok');
    await failOnce('e');
    expect(h.log.entries.at(-1)).toMatchObject({ type: 'error_recovery', retryNum: 1 });
  });
});

describe('PlanRunner: voiding a run', () => {
  it('Cancel while polling removes the file once, polls no more, and the step stays running', async () => {
    const h = harness();
    h.plan('p', 'sleep 30', 'next');
    h.hooks.onPoll = (n) => n === 2 && h.runner.cancelRun();
    await h.runner.approvePlan('p');
    expect(h.polled()).toBe(2);
    expect(h.removed()).toEqual([`rm -f ${FILE}`]);
    expect(h.statuses('p')).toEqual(['running', 'pending']);
    expect(h.log.typed).toHaveLength(1);
    expect(h.log.requests).toEqual([]);
  });

  it.each([
    ['Reset (or unmount)', (r: PlanRunner) => r.cancelRun()],
    ['a reconnect', (r: PlanRunner) => r.newConnection()],
  ])('%s during the 800 ms wait sends no fix-up', async (_name, voidRun) => {
    const h = harness({ polls: ['1'] });
    h.plan('p', 'false');
    h.hooks.onSleep = (ms) => ms === 800 && voidRun(h.runner);
    await h.runner.approvePlan('p');
    expect(h.log.requests).toEqual([]);
    expect(h.log.entries).toEqual([]);
  });

  it('a reconnect in the 300 ms pause types no further step', async () => {
    const h = harness({ polls: ['0'] });
    h.plan('p', 'a', 'b');
    h.hooks.onSleep = (ms) => ms === 300 && h.runner.newConnection();
    await h.runner.approvePlan('p');
    expect(h.log.typed).toHaveLength(1);
    expect(h.statuses('p')).toEqual(['completed', 'pending']);
  });

  it('runs one plan at a time: nothing else is typed while a run is under way', async () => {
    const h = harness();
    h.plan('p', 'sleep 5');
    h.plan('q', 'other');
    h.hooks.onPoll = (n) => {
      if (n !== 1) return;
      void h.runner.approvePlan('q');
      void h.runner.runText('echo hi');
      h.setPolls(['0']);
    };
    await h.runner.approvePlan('p');
    expect(h.log.typed).toHaveLength(1);
    expect(h.statuses('q')).toEqual(['pending']);
  });
});

describe('PlanRunner: a step left unfinished', () => {
  // A first plan whose step times out, so that the next typing must ask.
  async function leaveUnfinished(confirm: boolean) {
    const h = harness({ confirm });
    h.plan('p', 'vim notes');
    await h.runner.approvePlan('p');
    h.plan('q', 'ls');
    return h;
  }

  it('asks before typing, and a dismissed confirm types nothing and keeps the plan proposed', async () => {
    const h = await leaveUnfinished(false);
    const before = h.log.typed.length;
    const polledBefore = h.polled();
    await h.runner.approvePlan('q');
    await h.runner.runText('echo hi');
    expect(h.polled() - polledBefore).toBe(2);
    expect(h.log.confirms).toEqual([
      'The command vim notes has not finished in the terminal. Anything run now is typed into it. Run anyway?',
      'The command vim notes has not finished in the terminal. Anything run now is typed into it. Run anyway?',
    ]);
    expect(h.log.typed.length).toBe(before);
    expect(h.statuses('q')).toEqual(['pending']);
  });

  it('OK runs and clears the mark', async () => {
    const h = await leaveUnfinished(true);
    h.setPolls(['', '0']);
    await h.runner.approvePlan('q');
    expect(h.statuses('q')).toEqual(['completed']);
    await h.runner.runText('echo hi');
    expect(h.log.confirms).toHaveLength(1);
    expect(h.log.typed.at(-1)).toBe('echo hi\n');
  });

  it('a status that has come since clears the mark and removes its file, with no question', async () => {
    const h = await leaveUnfinished(false);
    h.setPolls(['0', '0']);
    const removedBefore = h.removed().length;
    await h.runner.approvePlan('q');
    expect(h.log.confirms).toEqual([]);
    // The old step's file, then the new step's own.
    expect(h.removed().slice(removedBefore)).toEqual([`rm -f ${FILE}`, expect.stringMatching(/^rm -f \/tmp\/\.tarnwick_rc_[0-9a-z]+ab12$/)]);
    expect(h.statuses('q')).toEqual(['completed']);
  });

  it('the mark stands from the moment of Cancel, before the voided wait wakes', async () => {
    const h = harness({ confirm: false });
    h.plan('p', 'sleep 30');
    h.plan('q', 'ls');
    let next: Promise<void> | undefined;
    h.hooks.onSleep = (ms) => {
      if (ms !== 500) return;
      h.runner.cancelRun();
      next = h.runner.approvePlan('q');
    };
    await h.runner.approvePlan('p');
    await next;
    expect(h.log.confirms).toHaveLength(1);
    expect(h.log.typed).toHaveLength(1);
    expect(h.statuses('q')).toEqual(['pending']);
  });

  it('Cancel leaves a mark too, and a new connection clears it', async () => {
    const h = harness();
    h.plan('p', 'sleep 30');
    h.hooks.onPoll = (n) => n === 1 && h.runner.cancelRun();
    await h.runner.approvePlan('p');
    h.hooks.onPoll = undefined;
    h.runner.newConnection();
    h.setPolls(['0']);
    h.plan('q', 'ls');
    await h.runner.approvePlan('q');
    expect(h.log.confirms).toEqual([]);
    expect(h.statuses('q')).toEqual(['completed']);
  });
});

describe('secureRandomDigits', () => {
  it('gives four base-36 digits', () => {
    for (let i = 0; i < 50; i++) expect(secureRandomDigits()).toMatch(/^[0-9a-z]{4}$/);
  });
});
