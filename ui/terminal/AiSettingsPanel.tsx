import { useEffect, useRef, useState } from 'react';
import Sparkles from 'lucide-react/icons/sparkles';
import Server from 'lucide-react/icons/server';
import Brain from 'lucide-react/icons/brain';
import Database from 'lucide-react/icons/database';
import Wifi from 'lucide-react/icons/wifi';
import WifiOff from 'lucide-react/icons/wifi-off';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import CircleCheck from 'lucide-react/icons/circle-check';
import Save from 'lucide-react/icons/save';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import type { LucideIcon } from 'lucide-react';
import { callCommand, errorText } from '../bridge';
import type { AiConfig, AiProvider, AiTestResult } from '../bridge/types';
import { showAlert } from '../shell/dialogs';
import { useStateRef } from '../shell/hooks';
import type { SettingsPanelProps } from '../shell/viewProps';
import { OLLAMA_DEFAULT_ENDPOINT, ProviderForm, Section, type SecretToggle } from './aiProviderForms';
import { DEFAULT_SYSTEM_PROMPT } from './systemPrompt';
import './aiSettings.css';

export { optionsWithCurrent } from './aiProviderForms';

export const AI_PROVIDER_TABS: { id: AiProvider; label: string; icon: LucideIcon }[] = [
  { id: 'ollama', label: 'Ollama', icon: Server },
  { id: 'openai', label: 'OpenAI', icon: Brain },
  { id: 'gemini', label: 'Gemini', icon: Sparkles },
  { id: 'bedrock', label: 'Bedrock', icon: Database },
];

export const DEFAULT_AI_CONFIG: AiConfig = {
  enabled: true,
  provider: 'ollama',
  system_prompt: DEFAULT_SYSTEM_PROMPT,
  ollama: { endpoint: OLLAMA_DEFAULT_ENDPOINT, model: 'qwen2.5-coder:7b' },
  openai: { api_key: '', model: 'gpt-4o', endpoint: null },
  gemini: { api_key: '', model: 'gemini-1.5-flash' },
  bedrock: { region: 'us-east-1', access_key_id: '', secret_access_key: '', model_id: 'anthropic.claude-3-5-sonnet-20241022-v2:0' },
};

const SAVED_SHOWN_MS = 2000;

export function AiSettingsPanel(_props: SettingsPanelProps) {
  // The record as it stands now (the ref), for saves and for a test that checks its provider
  // later.
  const [config, setConfig, configRef] = useStateRef<AiConfig>(DEFAULT_AI_CONFIG);
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<{ ok: boolean; message: string } | null>(null);
  const [detectedModels, setDetectedModels] = useState<string[]>([]);
  const [shown, setShown] = useState<Record<SecretToggle, boolean>>({ apiKey: false, secretKey: false });
  const alive = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    alive.current = true;
    callCommand<AiConfig>('load_ai_config').then(
      (stored) => {
        if (!alive.current) return;
        setConfig(() => ({ ...DEFAULT_AI_CONFIG, ...stored }));
        setLoaded(true);
      },
      // Save and Test stay off: saving now would store the defaults over the stored keys.
      (e) => console.error('[ai-settings] load_ai_config failed:', errorText(e)),
    );
    return () => {
      alive.current = false;
      if (savedTimer.current) clearTimeout(savedTimer.current);
    };
  }, [setConfig]);

  const selectProvider = (provider: AiProvider) => {
    setConfig((c) => ({ ...c, provider }));
    setDetectedModels([]);
    setTestResult(null);
  };

  const saveConfig = async () => {
    setSaving(true);
    setSaved(false);
    try {
      await callCommand('save_ai_config', { config: configRef.current });
      if (!alive.current) return;
      setSaved(true);
      if (savedTimer.current) clearTimeout(savedTimer.current);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_SHOWN_MS);
    } catch (e) {
      await showAlert(`Failed to save: ${errorText(e)}`);
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const testConnection = async () => {
    const tested = configRef.current.provider;
    setTesting(true);
    setTestResult(null);
    setDetectedModels([]);
    let outcome: { result: { ok: boolean; message: string }; models: string[] };
    try {
      await callCommand('save_ai_config', { config: configRef.current });
      const text = await callCommand<string>('test_ai_connection');
      const parsed = JSON.parse(text) as Partial<AiTestResult>;
      outcome = {
        result: { ok: parsed.ok === true, message: String(parsed.message ?? '') },
        models: Array.isArray(parsed.models) ? parsed.models.map(String) : [],
      };
    } catch (e) {
      outcome = { result: { ok: false, message: errorText(e) }, models: [] };
    }
    if (!alive.current) return;
    setTesting(false);
    // Another provider's models must not fill this one's list.
    if (configRef.current.provider !== tested) return;
    setDetectedModels(outcome.models);
    setTestResult(outcome.result);
  };

  const resetToDefaults = () => {
    setConfig(() => DEFAULT_AI_CONFIG);
    setDetectedModels([]);
    setTestResult(null);
  };

  const testButton = (
    <button type="button" className="ai-test-btn" disabled={testing || !loaded} onClick={() => void testConnection()}>
      {testing ? <LoaderCircle size={14} className="animate-spin" /> : <Wifi size={14} />}
      {testing ? 'Testing...' : 'Test'}
    </button>
  );

  return (
    <div className="ai-settings-container">
      <div className="ai-settings-header">
        <Sparkles size={24} color="#79c0ff" />
        <div>
          <h2>AI Configuration</h2>
          <p className="ai-settings-subtitle">Configure your AI provider, model, and system prompt</p>
        </div>
      </div>

      <label className="ai-settings-toggle">
        <input
          type="checkbox"
          checked={config.enabled}
          onChange={(e) => {
            const enabled = e.target.checked;
            setConfig((c) => ({ ...c, enabled }));
          }}
        />
        <span className="toggle-slider" />
        <span className="toggle-label">AI Features Enabled</span>
      </label>

      <Section label="Provider">
        <div className="ai-provider-tabs">
          {AI_PROVIDER_TABS.map(({ id, label, icon: Icon }) => (
            <button
              key={id}
              type="button"
              className={`ai-provider-tab${config.provider === id ? ' active' : ''}`}
              onClick={() => selectProvider(id)}
            >
              <Icon size={16} />
              {label}
            </button>
          ))}
        </div>
      </Section>

      <div className="ai-provider-config">
        <ProviderForm
          config={config}
          setConfig={setConfig}
          detectedModels={detectedModels}
          shown={shown}
          onToggle={(toggle) => setShown((s) => ({ ...s, [toggle]: !s[toggle] }))}
          testButton={testButton}
        />
      </div>

      {testResult && (
        <div className={`ai-test-result ${testResult.ok ? 'success' : 'error'}`}>
          {testResult.ok ? <CircleCheck size={16} /> : <WifiOff size={16} />}
          <span>{testResult.message}</span>
        </div>
      )}

      <Section label="System Prompt" hint="Instructions given to the AI at the start of every conversation.">
        <textarea
          className="ai-settings-input ai-settings-textarea"
          rows={6}
          value={config.system_prompt}
          placeholder="You are Tarnwick..."
          onChange={(e) => {
            const system_prompt = e.target.value;
            setConfig((c) => ({ ...c, system_prompt }));
          }}
        />
      </Section>

      <div className="ai-settings-actions">
        <button type="button" className="ai-action-btn secondary" onClick={resetToDefaults}>
          <RotateCcw size={14} />
          Reset to Defaults
        </button>
        <button type="button" className="ai-action-btn primary" disabled={saving || !loaded} onClick={() => void saveConfig()}>
          {saving ? <LoaderCircle size={14} className="animate-spin" /> : saved ? <CircleCheck size={14} /> : <Save size={14} />}
          {saving ? 'Saving...' : saved ? 'Saved!' : 'Save Configuration'}
        </button>
      </div>
    </div>
  );
}
