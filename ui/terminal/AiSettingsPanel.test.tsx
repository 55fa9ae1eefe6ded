import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { FakeNative, type CommandHandler } from '../bridge/fakeNative';
import type { AiConfig } from '../bridge/types';
import { AiSettingsPanel, DEFAULT_AI_CONFIG, optionsWithCurrent } from './AiSettingsPanel';
import { deferred } from '../shell/testkit/deferred';

const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

// The record the native side answers when nothing is stored: its Bedrock default differs.
const NATIVE_DEFAULTS: AiConfig = {
  ...DEFAULT_AI_CONFIG,
  bedrock: { ...DEFAULT_AI_CONFIG.bedrock, model_id: 'anthropic.claude-3-sonnet-20240229-v1:0' },
};

function setup(load: CommandHandler<'load_ai_config'> = () => NATIVE_DEFAULTS) {
  const fake = new FakeNative().install();
  fake.on('load_ai_config', load);
  fake.on('save_ai_config', () => null);
  render(<AiSettingsPanel />);
  const save = () => document.querySelector('.ai-action-btn.primary') as HTMLButtonElement;
  const test = () => screen.getByText(/^Test(ing\.\.\.)?$/).closest('button') as HTMLButtonElement;
  return { fake, save, test };
}

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('AiSettingsPanel', () => {
  it('keeps Save and Test disabled until the record has loaded', async () => {
    const load = deferred<AiConfig>();
    const t = setup(() => load.promise);
    await settle();
    expect([t.save().disabled, t.test().disabled]).toEqual([true, true]);
    await act(async () => load.resolve({ ...NATIVE_DEFAULTS, ollama: { endpoint: 'http://127.0.0.1:9', model: 'm' } }));
    await settle();
    expect([t.save().disabled, t.test().disabled]).toEqual([false, false]);
    expect(screen.getByDisplayValue('http://127.0.0.1:9')).toBeTruthy();
  });

  it('a failed load leaves them disabled, so the defaults never overwrite the stored keys', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const t = setup(() => {
      throw 'unreadable';
    });
    await settle();
    expect([t.save().disabled, t.test().disabled]).toEqual([true, true]);
  });

  it('Test saves, then tests, then offers the detected models in a select', async () => {
    const t = setup();
    t.fake.on('test_ai_connection', () =>
      JSON.stringify({ ok: true, message: 'Connected! Found 2 model(s).', models: ['llama3:8b', 'qwen2.5-coder:7b'] }),
    );
    await settle();
    fireEvent.click(t.test());
    await settle();
    expect(t.fake.calls.map((c) => c.cmd).filter((c) => !c.startsWith('load'))).toEqual(['save_ai_config', 'test_ai_connection']);
    expect(t.fake.callsOf('save_ai_config')[0]!.config).toEqual(NATIVE_DEFAULTS);
    expect(screen.getByText('Connected! Found 2 model(s).').parentElement!.className).toBe('ai-test-result success');
    const select = document.querySelector('select') as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(['llama3:8b', 'qwen2.5-coder:7b']);
    expect(select.value).toBe('qwen2.5-coder:7b');
    fireEvent.click(screen.getByText('OpenAI'));
    fireEvent.click(screen.getByText('Ollama'));
    expect(document.querySelector('select')).toBeNull();
  });

  it('a failed test shows the rejection in the error style', async () => {
    const t = setup();
    t.fake.on('test_ai_connection', () => {
      throw 'Cannot reach Ollama at http://127.0.0.1:11434: Connection refused';
    });
    await settle();
    fireEvent.click(t.test());
    await settle();
    expect(screen.getByText('Cannot reach Ollama at http://127.0.0.1:11434: Connection refused').parentElement!.className).toBe(
      'ai-test-result error',
    );
  });

  it('drops a result that arrives after another provider was selected', async () => {
    const t = setup();
    const answer = deferred<string>();
    t.fake.on('test_ai_connection', () => answer.promise);
    await settle();
    fireEvent.click(t.test());
    await settle();
    expect(screen.getByText('Testing...')).toBeTruthy();
    fireEvent.click(screen.getByText('OpenAI'));
    await act(async () => answer.resolve(JSON.stringify({ ok: true, message: 'Connected! Found 1 model(s).', models: ['llama3:8b'] })));
    await settle();
    expect(screen.queryByText('Connected! Found 1 model(s).')).toBeNull();
    const options = [...(document.querySelector('select') as HTMLSelectElement).options].map((o) => o.value);
    expect(options).toEqual(['gpt-4o', 'gpt-4o-mini', 'gpt-4-turbo', 'gpt-4', 'gpt-3.5-turbo', 'o1-preview', 'o1-mini']);
    expect(screen.getByText('Test')).toBeTruthy();
  });

  it('Save shows "Saved!" for 2 s; a rejection alerts its text', async () => {
    vi.useFakeTimers();
    try {
      const t = setup();
      await settle();
      fireEvent.click(t.save());
      await settle();
      expect(screen.getByText('Saved!')).toBeTruthy();
      await act(async () => vi.advanceTimersByTime(2000));
      expect(screen.getByText('Save Configuration')).toBeTruthy();
      const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
      t.fake.on('save_ai_config', () => {
        throw 'Permission denied (os error 13)';
      });
      fireEvent.click(t.save());
      await settle();
      expect(alert).toHaveBeenCalledWith('Failed to save: Permission denied (os error 13)');
    } finally {
      vi.useRealTimers();
    }
  });

  it('an emptied custom endpoint is stored as null, a blank as a blank', async () => {
    const t = setup(() => ({ ...NATIVE_DEFAULTS, provider: 'openai', openai: { api_key: 'k', model: 'gpt-4o', endpoint: 'http://127.0.0.1:8' } }));
    await settle();
    const field = screen.getByDisplayValue('http://127.0.0.1:8');
    fireEvent.change(field, { target: { value: '' } });
    fireEvent.click(t.save());
    await settle();
    fireEvent.change(field, { target: { value: ' ' } });
    fireEvent.click(t.save());
    await settle();
    expect(t.fake.callsOf('save_ai_config').map((c) => (c.config as AiConfig).openai.endpoint)).toEqual([null, ' ']);
  });

  it('Reset to Defaults changes only the Bedrock model id of the native defaults, and saves nothing', async () => {
    const t = setup(() => ({ ...NATIVE_DEFAULTS, provider: 'bedrock', bedrock: { ...NATIVE_DEFAULTS.bedrock, region: 'sa-east-1' } }));
    await settle();
    const region = document.querySelector('select') as HTMLSelectElement;
    expect(region.options[0]!.textContent).toBe('sa-east-1 (current)');
    expect(region.value).toBe('sa-east-1');
    expect(screen.getByDisplayValue('anthropic.claude-3-sonnet-20240229-v1:0')).toBeTruthy();
    fireEvent.click(screen.getByText('Reset to Defaults'));
    expect(t.fake.callsOf('save_ai_config')).toEqual([]);
    fireEvent.click(screen.getByText('Bedrock'));
    expect(screen.getByDisplayValue('anthropic.claude-3-5-sonnet-20241022-v2:0')).toBeTruthy();
  });

  it('one switch reveals both API keys; the Bedrock secret has its own', async () => {
    setup(() => ({ ...NATIVE_DEFAULTS, provider: 'openai' }));
    await settle();
    fireEvent.click(screen.getByTitle('Show'));
    fireEvent.click(screen.getByText('Gemini'));
    expect((screen.getByPlaceholderText('AIza...') as HTMLInputElement).type).toBe('text');
    fireEvent.click(screen.getByText('Bedrock'));
    expect((screen.getByPlaceholderText('Secret key...') as HTMLInputElement).type).toBe('password');
  });
});

describe('optionsWithCurrent', () => {
  it.each([
    [['a', 'b'], 'b', ['a', 'b']],
    [['a', 'b'], 'ft:custom', ['ft:custom (current)', 'a', 'b']],
  ])('%j with %j', (list, current, labels) => {
    expect(optionsWithCurrent(list, current).map((o) => o.label)).toEqual(labels);
  });
});
