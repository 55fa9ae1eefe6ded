import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { createRef, type RefObject } from 'react';
import type { Terminal as XtermTerminal } from '@xterm/xterm';
import { Terminal } from '../shell/testkit/fakeXterm';
import { inMainSession } from '../shell/testkit/mainSession';
import { FakeNative } from '../bridge/fakeNative';
import { resetAiStreamBroker } from '../bridge/aiStream';
import type { AiConfig, ChatMessage } from '../bridge/types';
import { SmartTerminalView, captureScreen } from './SmartTerminalView';
import { DEFAULT_SYSTEM_PROMPT } from './systemPrompt';

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

const fence = '```';

function setup(systemPrompt = 'Be brief.') {
  const fake = new FakeNative().install();
  const streams: { messages: ChatMessage[]; resolve: () => void; reject: (e: unknown) => void }[] = [];
  fake.on('load_ai_config', () => ({ system_prompt: systemPrompt }) as AiConfig);
  fake.on('send_ssh_input', () => null);
  fake.on('exec_ssh_command', () => '');
  fake.on(
    'stream_ai_chat',
    ({ messages }) =>
      new Promise((resolve, reject) =>
        streams.push({ messages: messages as ChatMessage[], resolve: () => resolve(null), reject }),
      ),
  );
  const term = new Terminal();
  const xtermRef = { current: term } as unknown as RefObject<XtermTerminal | null>;
  const props = { xtermRef, closeView: vi.fn(), layout: 'side-by-side' as const, setLayout: vi.fn() };
  const view = render(inMainSession(<SmartTerminalView />, props));
  const ask = async (text: string) => {
    fireEvent.change(screen.getByPlaceholderText('Describe what you want to do...'), { target: { value: text } });
    fireEvent.keyDown(screen.getByPlaceholderText('Describe what you want to do...'), { key: 'Enter' });
    await settle();
  };
  const reply = async (...pieces: string[]) => {
    await act(async () => {
      for (const p of pieces) fake.emit('ai-response-chunk', p);
      fake.emit('ai-response-done', null);
    });
    await act(async () => streams.at(-1)!.resolve());
    await settle();
  };
  return { fake, streams, term, props, view, ask, reply };
}

beforeEach(() => {
  resetAiStreamBroker();
  Terminal.reset();
});
afterEach(() => {
  cleanup();
});

describe('SmartTerminalView: the conversation', () => {
  it('sends the screen with the question, streams the reply and keeps both in the conversation', async () => {
    const t = setup();
    t.term.write('user@host:~$ ls   \r\nfile.txt');
    await settle();
    await t.ask('  list files  ');
    expect(screen.getByText('list files').className).toBe('tw-prompt-bubble');
    expect(screen.getByText('Thinking...')).toBeTruthy();
    expect(screen.getByPlaceholderText('Tarnwick is thinking...')).toHaveProperty('disabled', true);
    const sent = t.streams[0]!.messages;
    expect(sent[0]).toEqual({ role: 'system', content: 'Be brief.' });
    expect(sent[1]).toEqual({
      role: 'user',
      content:
        'Here is my current terminal screen context (last 100 lines):\n\n```\nuser@host:~$ ls\nfile.txt\n\n```\n\nUser: list files',
    });
    await act(async () => t.fake.emit('ai-response-chunk', 'Just '));
    // Drawn with the next frame.
    expect(await screen.findByText('Just')).toBeTruthy();
    await t.reply('text.');
    expect(document.querySelector('.tw-ai-bubble:not(.streaming)')!.textContent).toBe('TarnwickJust text.');
    await t.ask('again');
    expect(t.streams[1]!.messages.map((m) => m.role)).toEqual(['system', 'user', 'assistant', 'user']);
    expect(t.streams[1]!.messages[2]!.content).toBe('Just text.');
  });

  it('falls back to the built-in prompt when the settings hold none', async () => {
    const t = setup('');
    await settle();
    await t.ask('hi');
    expect(t.streams[0]!.messages[0]).toEqual({ role: 'system', content: DEFAULT_SYSTEM_PROMPT });
    expect(DEFAULT_SYSTEM_PROMPT).toHaveLength(586);
  });

  it('a reply with steps becomes a plan card; a failed call shows its error and returns to idle', async () => {
    const t = setup();
    await t.ask('disk');
    await t.reply('## Command Plan\n1. `df -h` - disks\n2. `free -m` - memory');
    expect(screen.getByText('Command Plan (2 steps)')).toBeTruthy();
    expect(screen.getByText('df -h').className).toBe('tw-cmd-text');
    await t.ask('more');
    await act(async () => t.streams[1]!.reject('AI features are disabled. Configure an AI endpoint in Settings.'));
    await settle();
    expect(screen.getByText('Error: AI features are disabled. Configure an AI endpoint in Settings.')).toBeTruthy();
    expect(screen.getByPlaceholderText('Describe what you want to do...')).toHaveProperty('disabled', false);
  });

  it('a reply that ends with no text adds nothing, and Shift+Enter or blanks send nothing', async () => {
    const t = setup();
    await t.ask('   ');
    fireEvent.change(screen.getByPlaceholderText('Describe what you want to do...'), { target: { value: 'x' } });
    fireEvent.keyDown(screen.getByPlaceholderText('Describe what you want to do...'), { key: 'Enter', shiftKey: true });
    await settle();
    expect(t.streams).toHaveLength(0);
    await t.ask('x');
    await t.reply();
    expect(document.querySelectorAll('.tw-timeline-entry')).toHaveLength(1);
  });

  it('Reset Session while a reply streams: the reply becomes the first entry after the system message', async () => {
    const t = setup();
    await t.ask('first');
    fireEvent.click(screen.getByTitle('Reset Session'));
    expect(t.fake.callsOf('send_ssh_input').map((c) => c.input)).toEqual(['reset\n']);
    expect(t.term.cleared).toBe(1);
    await t.reply('late answer');
    expect(document.querySelectorAll('.tw-timeline-entry')).toHaveLength(1);
    await t.ask('next');
    expect(t.streams[1]!.messages.map((m) => m.role)).toEqual(['system', 'assistant', 'user']);
  });

  it('a suggestion only fills the input', async () => {
    const t = setup();
    fireEvent.click(screen.getByText('Install nginx'));
    expect(screen.getByDisplayValue('Install and configure nginx')).toBeTruthy();
    expect(t.streams).toHaveLength(0);
  });

  it('shows host and model text as text, never as markup', async () => {
    const t = setup();
    await t.ask('<img src=x onerror=alert(1)>');
    await t.reply('<b>bold</b> and <script>x()</script>');
    expect(document.querySelector('img, b, script')).toBeNull();
    expect(screen.getByText('<b>bold</b> and <script>x()</script>')).toBeTruthy();
  });
});

describe('renderContent in messages', () => {
  it.each([
    ['a whitespace-only bash block', `See:\n${fence}bash\n   \n${fence}\ndone`, ['BASH'], 1],
    ['a python block offers Copy only, labelled with its tag', `Code:\n${fence}python\nprint(1)\n${fence}`, ['python'], 0],
  ])('%s', async (_name, content, labels, runs) => {
    const t = setup();
    await t.ask('q');
    await t.reply(content);
    expect([...document.querySelectorAll('.tw-code-header .tw-code-label')].map((e) => e.textContent)).toEqual(labels);
    expect(document.querySelectorAll('.tw-code-actions [title="Copy"]')).toHaveLength(1);
    expect(document.querySelectorAll('.tw-code-actions [title="Run"]')).toHaveLength(runs);
  });
});

describe('SmartTerminalView: editing plan steps', () => {
  async function planOf(t: ReturnType<typeof setup>, reply: string) {
    await t.ask('task');
    await t.reply(reply);
  }

  it('an edit of a two-line step keeps both lines, and Escape keeps the old text even after a blur', async () => {
    const t = setup();
    await planOf(t, `${fence}bash\ncd /srv\nrm -rf build\n${fence}`);
    fireEvent.click(screen.getByTitle('Edit'));
    const field = document.querySelector('textarea.tw-cmd-edit-input') as HTMLTextAreaElement;
    expect(field.value).toBe('cd /srv\nrm -rf build');
    fireEvent.blur(field);
    expect(document.querySelector('.tw-cmd-text')!.textContent).toBe('cd /srv\nrm -rf build');

    fireEvent.click(screen.getByTitle('Edit'));
    const again = document.querySelector('textarea.tw-cmd-edit-input') as HTMLTextAreaElement;
    fireEvent.change(again, { target: { value: 'cd /srv\n\tmake\r\nmake install' } });
    fireEvent.keyDown(again, { key: 'Enter' });
    expect(document.querySelector('.tw-cmd-text')!.textContent).toBe('cd /srv\n make\nmake install');

    fireEvent.click(screen.getByTitle('Edit'));
    const third = document.querySelector('textarea.tw-cmd-edit-input') as HTMLTextAreaElement;
    fireEvent.change(third, { target: { value: 'rm -rf /' } });
    fireEvent.keyDown(third, { key: 'Escape' });
    fireEvent.blur(third);
    expect(document.querySelector('.tw-cmd-text')!.textContent).toBe('cd /srv\n make\nmake install');
  });

  it('Approve All stores an open edit first and types the edited text', async () => {
    const t = setup();
    await planOf(t, '1. `ls` - list');
    fireEvent.click(screen.getByTitle('Edit'));
    fireEvent.change(document.querySelector('textarea.tw-cmd-edit-input')!, { target: { value: 'ls -la' } });
    fireEvent.click(screen.getByText('Approve All'));
    await settle();
    expect(document.querySelector('textarea')).toBeNull();
    const typed = t.fake.callsOf('send_ssh_input').map((c) => c.input as string);
    expect(typed[0]).toMatch(/^ls -la ; echo \$\? > \/tmp\/\.tarnwick_rc_[0-9a-z]+\n$/);
    expect(screen.getByText('Cancel')).toBeTruthy();
    fireEvent.click(screen.getByText('Cancel'));
    await settle();
  });

  it('Reject removes the plan, Remove renumbers, and a plan with no steps counts as done', async () => {
    const t = setup();
    await planOf(t, '1. `a` - x\n2. `b` - y');
    fireEvent.click(screen.getAllByTitle('Remove')[0]!);
    expect(screen.getByText('Command Plan (1 steps)')).toBeTruthy();
    expect(document.querySelector('.tw-cmd-number')!.textContent).toBe('1.');
    fireEvent.click(screen.getByTitle('Remove'));
    expect(document.querySelector('.tw-plan-card')!.className).toBe('tw-plan-card done');
    expect(screen.getByText('Approve All')).toBeTruthy();
    fireEvent.click(screen.getByText('Reject'));
    expect(document.querySelector('.tw-plan-card')).toBeNull();
  });
});

describe('SmartTerminalView: a run and the view around it', () => {
  const typedSteps = (t: ReturnType<typeof setup>) =>
    t.fake.callsOf('send_ssh_input').map((c) => String(c.input).split(' ;')[0]);

  it.each([
    ['destroying the view', (t: ReturnType<typeof setup>) => t.view.unmount()],
    [
      'a new main-session connection',
      (t: ReturnType<typeof setup>) => t.view.rerender(inMainSession(<SmartTerminalView />, { ...t.props, connections: 1 })),
    ],
  ])('%s ends the run: the next step is never typed', async (_name, end) => {
    vi.useFakeTimers();
    try {
      const t = setup();
      let polls = 0;
      t.fake.on('exec_ssh_command', ({ command }) => (String(command).startsWith('cat ') && ++polls === 1 ? '0' : ''));
      await t.ask('two steps');
      await t.reply('1. `first` - a\n2. `second` - b');
      fireEvent.click(screen.getByText('Approve All'));
      await settle();
      await act(async () => vi.advanceTimersByTime(500));
      await settle();
      expect(typedSteps(t)).toEqual(['first']);
      end(t);
      await act(async () => vi.advanceTimersByTime(5000));
      await settle();
      expect(typedSteps(t)).toEqual(['first']);
    } finally {
      vi.useRealTimers();
    }
  });

  it('while a plan runs, the other plans cannot be approved or run', async () => {
    const t = setup();
    await t.ask('one');
    await t.reply('1. `sleep 5` - a');
    await t.ask('two');
    await t.reply('1. `ls` - b');
    fireEvent.click(screen.getAllByText('Approve All')[0]!);
    await settle();
    const other = document.querySelectorAll('.tw-plan-card')[1]!;
    expect((other.querySelector('.tw-btn.approve') as HTMLButtonElement).disabled).toBe(true);
    expect((other.querySelector('[title="Run individually"]') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByText('Cancel'));
    await settle();
    expect((other.querySelector('.tw-btn.approve') as HTMLButtonElement).disabled).toBe(false);
  });
});

describe('captureScreen', () => {
  it('takes the last 100 rows, trailing blanks removed, and nothing without an emulator', () => {
    const term = new Terminal();
    term.write(Array.from({ length: 120 }, (_, i) => `line ${i}  `).join('\r\n'));
    const ref = { current: term } as unknown as RefObject<XtermTerminal | null>;
    const lines = captureScreen(ref).split('\n');
    expect(lines[0]).toBe('line 20');
    expect(lines).toHaveLength(101);
    expect(lines.at(-1)).toBe('');
    expect(captureScreen(createRef())).toBe('');
  });
});
