import { useEffect, useRef, useState, type ReactNode } from 'react';
import Sparkles from 'lucide-react/icons/sparkles';
import Server from 'lucide-react/icons/server';
import Brain from 'lucide-react/icons/brain';
import Database from 'lucide-react/icons/database';
import Wifi from 'lucide-react/icons/wifi';
import WifiOff from 'lucide-react/icons/wifi-off';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import CircleCheck from 'lucide-react/icons/circle-check';
import Eye from 'lucide-react/icons/eye';
import EyeOff from 'lucide-react/icons/eye-off';
import Save from 'lucide-react/icons/save';
import RotateCcw from 'lucide-react/icons/rotate-ccw';
import type { LucideIcon } from 'lucide-react';
import { callCommand, errorText } from '../bridge';
import type { AiConfig, AiProvider, AiTestResult } from '../bridge/types';
import { showAlert } from '../shell/dialogs';
import type { SettingsPanelProps } from '../shell/viewProps';
import { DEFAULT_SYSTEM_PROMPT } from './systemPrompt';
import './aiSettings.css';

const OLLAMA_DEFAULT_ENDPOINT = 'http://127.0.0.1:11434';
const OPENAI_DEFAULT_BASE = 'https://api.openai.com';

export const AI_PROVIDER_TABS: { id: AiProvider; label: string; icon: LucideIcon }[] = [
  { id: 'ollama', label: 'Ollama', icon: Server },
  { id: 'openai', label: 'OpenAI', icon: Brain },
  { id: 'gemini', label: 'Gemini', icon: Sparkles },
  { id: 'bedrock', label: 'Bedrock', icon: Database },
];

export const OLLAMA_PRESETS = [
  { label: 'Qwen 2.5 Coder', endpoint: OLLAMA_DEFAULT_ENDPOINT, model: 'qwen2.5-coder:7b' },
  { label: 'Llama 3', endpoint: OLLAMA_DEFAULT_ENDPOINT, model: 'llama3:8b' },
  { label: 'CodeGemma', endpoint: OLLAMA_DEFAULT_ENDPOINT, model: 'codegemma:7b' },
];

export const OPENAI_MODELS = ['gpt-4o', 'gpt-4o-mini', 'gpt-4-turbo', 'gpt-4', 'gpt-3.5-turbo', 'o1-preview', 'o1-mini'];

export const GEMINI_MODELS = ['gemini-1.5-flash', 'gemini-1.5-pro', 'gemini-pro', 'gemini-2.0-flash'];

export const BEDROCK_MODEL_PRESETS = [
  { label: 'Claude 3.5 Sonnet', model_id: 'anthropic.claude-3-5-sonnet-20241022-v2:0' },
  { label: 'Claude 3 Haiku', model_id: 'anthropic.claude-3-haiku-20240307-v1:0' },
  { label: 'Llama 3.1 70B', model_id: 'meta.llama3-1-70b-instruct-v1:0' },
  { label: 'Mistral Large', model_id: 'mistral.mistral-large-2407-v1:0' },
];

export const AWS_REGIONS = ['us-east-1', 'us-west-2', 'eu-west-1', 'eu-central-1', 'ap-southeast-1', 'ap-northeast-1', 'ap-south-1'];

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

// The options of a list-backed select: a configured value the list lacks comes first, marked.
export function optionsWithCurrent(list: string[], current: string): { value: string; label: string }[] {
  const options = list.map((v) => ({ value: v, label: v }));
  return list.includes(current) ? options : [{ value: current, label: `${current} (current)` }, ...options];
}

type ProviderRecord<P extends AiProvider> = AiConfig[P];

export function AiSettingsPanel(_props: SettingsPanelProps) {
  const [config, setConfigState] = useState<AiConfig>(DEFAULT_AI_CONFIG);
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<{ ok: boolean; message: string } | null>(null);
  const [detectedModels, setDetectedModels] = useState<string[]>([]);
  const [showApiKey, setShowApiKey] = useState(false);
  const [showSecretKey, setShowSecretKey] = useState(false);

  // The record as it stands now, for saves and for a test that checks its provider later.
  const configRef = useRef(config);
  const alive = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const setConfig = (change: (c: AiConfig) => AiConfig) => {
    configRef.current = change(configRef.current);
    setConfigState(configRef.current);
  };

  useEffect(() => {
    alive.current = true;
    callCommand('load_ai_config').then(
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
  }, []);

  const update = <P extends AiProvider>(provider: P, field: keyof ProviderRecord<P>, value: unknown) =>
    setConfig((c) => ({ ...c, [provider]: { ...c[provider], [field]: value } }));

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
      const text = await callCommand('test_ai_connection');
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

  const modelSelect = (list: string[], value: string, onChange: (v: string) => void) => (
    <select className="ai-settings-input" value={value} onChange={(e) => onChange(e.target.value)}>
      {optionsWithCurrent(list, value).map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );

  const { ollama, openai, gemini, bedrock } = config;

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
        {config.provider === 'ollama' && (
          <>
            <Section label="Quick Presets">
              <div className="ai-presets-row">
                {OLLAMA_PRESETS.map((p) => (
                  <button
                    key={p.label}
                    type="button"
                    className="ai-preset-btn"
                    onClick={() => setConfig((c) => ({ ...c, ollama: { endpoint: p.endpoint, model: p.model } }))}
                  >
                    {p.label}
                  </button>
                ))}
              </div>
            </Section>
            <Section label="Endpoint URL" hint="Ollama-compatible API endpoint">
              <div className="ai-input-row">
                <input
                  className="ai-settings-input"
                  value={ollama.endpoint}
                  placeholder={OLLAMA_DEFAULT_ENDPOINT}
                  onChange={(e) => update('ollama', 'endpoint', e.target.value)}
                />
                {testButton}
              </div>
            </Section>
            <Section label="Model" hint={'Click "Test" to auto-detect available models'}>
              {detectedModels.length === 0 ? (
                <input
                  className="ai-settings-input"
                  value={ollama.model}
                  placeholder="qwen2.5-coder:7b"
                  onChange={(e) => update('ollama', 'model', e.target.value)}
                />
              ) : (
                modelSelect(detectedModels, ollama.model, (v) => update('ollama', 'model', v))
              )}
            </Section>
          </>
        )}

        {config.provider === 'openai' && (
          <>
            <Section label="API Key" hint="Get your API key from platform.openai.com">
              <div className="ai-input-row">
                <KeyField
                  value={openai.api_key}
                  placeholder="sk-..."
                  shown={showApiKey}
                  onToggle={() => setShowApiKey((s) => !s)}
                  onChange={(v) => update('openai', 'api_key', v)}
                />
                {testButton}
              </div>
            </Section>
            <Section label="Model">
              {modelSelect(detectedModels.length > 0 ? detectedModels : OPENAI_MODELS, openai.model, (v) =>
                update('openai', 'model', v),
              )}
            </Section>
            <Section label="Custom Endpoint (Optional)" hint="For Azure OpenAI or compatible APIs. Leave blank for default.">
              <input
                className="ai-settings-input"
                value={openai.endpoint ?? ''}
                placeholder={`${OPENAI_DEFAULT_BASE} (default)`}
                onChange={(e) => update('openai', 'endpoint', e.target.value === '' ? null : e.target.value)}
              />
            </Section>
          </>
        )}

        {config.provider === 'gemini' && (
          <>
            <Section label="API Key" hint="Get your API key from aistudio.google.com">
              <div className="ai-input-row">
                <KeyField
                  value={gemini.api_key}
                  placeholder="AIza..."
                  shown={showApiKey}
                  onToggle={() => setShowApiKey((s) => !s)}
                  onChange={(v) => update('gemini', 'api_key', v)}
                />
                {testButton}
              </div>
            </Section>
            <Section label="Model">
              {modelSelect(detectedModels.length > 0 ? detectedModels : GEMINI_MODELS, gemini.model, (v) =>
                update('gemini', 'model', v),
              )}
            </Section>
          </>
        )}

        {config.provider === 'bedrock' && (
          <>
            <Section label="Model Presets">
              <div className="ai-presets-row">
                {BEDROCK_MODEL_PRESETS.map((p) => (
                  <button key={p.label} type="button" className="ai-preset-btn" onClick={() => update('bedrock', 'model_id', p.model_id)}>
                    {p.label}
                  </button>
                ))}
              </div>
            </Section>
            <Section label="AWS Region">
              {modelSelect(AWS_REGIONS, bedrock.region, (v) => update('bedrock', 'region', v))}
            </Section>
            <Section label="Access Key ID">
              <input
                className="ai-settings-input"
                value={bedrock.access_key_id}
                placeholder="AKIA..."
                onChange={(e) => update('bedrock', 'access_key_id', e.target.value)}
              />
            </Section>
            <Section label="Secret Access Key">
              <KeyField
                value={bedrock.secret_access_key}
                placeholder="Secret key..."
                shown={showSecretKey}
                onToggle={() => setShowSecretKey((s) => !s)}
                onChange={(v) => update('bedrock', 'secret_access_key', v)}
              />
            </Section>
            <Section label="Model ID" hint="Enter the full Bedrock model ID (e.g. anthropic.claude-3-5-sonnet-20241022-v2:0)">
              <div className="ai-input-row">
                <input
                  className="ai-settings-input"
                  value={bedrock.model_id}
                  placeholder="anthropic.claude-3-sonnet-20240229-v1:0"
                  onChange={(e) => update('bedrock', 'model_id', e.target.value)}
                />
                {testButton}
              </div>
            </Section>
          </>
        )}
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

function Section({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <div className="ai-settings-section">
      <div className="ai-settings-label">{label}</div>
      {children}
      {hint && <div className="ai-settings-hint">{hint}</div>}
    </div>
  );
}

function KeyField({
  value,
  placeholder,
  shown,
  onToggle,
  onChange,
}: {
  value: string;
  placeholder: string;
  shown: boolean;
  onToggle: () => void;
  onChange: (v: string) => void;
}) {
  return (
    <div className="ai-password-wrapper">
      <input
        className="ai-settings-input"
        type={shown ? 'text' : 'password'}
        value={value}
        placeholder={placeholder}
        autoComplete="off"
        onChange={(e) => onChange(e.target.value)}
      />
      <button type="button" className="ai-eye-btn" title={shown ? 'Hide' : 'Show'} onClick={onToggle}>
        {shown ? <EyeOff size={14} /> : <Eye size={14} />}
      </button>
    </div>
  );
}
