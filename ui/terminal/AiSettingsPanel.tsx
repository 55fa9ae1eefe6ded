import { useState } from 'react';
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
import type { AiProvider } from '../bridge/types';
import type { SettingsPanelProps } from '../shell/viewProps';
import { ProviderForm, Section, type SecretToggle } from './aiProviderForms';
import { useAiSettings } from './aiSettingsRecord';
import './aiSettings.css';

export { optionsWithCurrent } from './aiProviderForms';
export { DEFAULT_AI_CONFIG } from './aiSettingsRecord';

export const AI_PROVIDER_TABS: { id: AiProvider; label: string; icon: LucideIcon }[] = [
  { id: 'ollama', label: 'Ollama', icon: Server },
  { id: 'openai', label: 'OpenAI', icon: Brain },
  { id: 'gemini', label: 'Gemini', icon: Sparkles },
  { id: 'bedrock', label: 'Bedrock', icon: Database },
];

export function AiSettingsPanel(_props: SettingsPanelProps) {
  const {
    config, setConfig, loaded, saving, saved, testing, testResult, detectedModels, selectProvider, saveConfig, testConnection,
    resetToDefaults,
  } = useAiSettings();
  const [shown, setShown] = useState<Record<SecretToggle, boolean>>({ apiKey: false, secretKey: false });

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
