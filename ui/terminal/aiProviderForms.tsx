// The provider part of the AI settings: each provider's form is a list of fields in a table,
// drawn by one form component.
import { Fragment, type ReactNode } from 'react';
import Eye from 'lucide-react/icons/eye';
import EyeOff from 'lucide-react/icons/eye-off';
import type { AiConfig, AiProvider } from '../bridge/types';

export const OLLAMA_DEFAULT_ENDPOINT = 'http://127.0.0.1:11434';
const OPENAI_DEFAULT_BASE = 'https://api.openai.com';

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

// The options of a list-backed select: a configured value the list lacks comes first, marked.
export function optionsWithCurrent(list: string[], current: string): { value: string; label: string }[] {
  const options = list.map((v) => ({ value: v, label: v }));
  return list.includes(current) ? options : [{ value: current, label: `${current} (current)` }, ...options];
}

// Which show/hide switch a secret field follows: the API keys share one, the AWS secret has
// its own.
export type SecretToggle = 'apiKey' | 'secretKey';

interface Labelled {
  label: string;
  hint?: string;
  // The Test button sits beside this field.
  test?: boolean;
}

type FieldSpec = Labelled &
  (
    | { kind: 'presets'; presets: { label: string; apply: (c: AiConfig) => AiConfig }[] }
    | { kind: 'text'; field: string; placeholder: string; emptyIsNull?: boolean }
    | { kind: 'secret'; field: string; placeholder: string; toggle: SecretToggle }
    // A list; with `detected`, the models the last test found replace it.
    | { kind: 'select'; field: string; options: string[]; detected?: boolean }
    // Typed by hand until a test found models, then chosen from them.
    | { kind: 'model'; field: string; placeholder: string }
  );

export const PROVIDER_FORMS: Record<AiProvider, FieldSpec[]> = {
  ollama: [
    {
      kind: 'presets',
      label: 'Quick Presets',
      presets: OLLAMA_PRESETS.map((p) => ({
        label: p.label,
        apply: (c) => ({ ...c, ollama: { endpoint: p.endpoint, model: p.model } }),
      })),
    },
    { kind: 'text', label: 'Endpoint URL', hint: 'Ollama-compatible API endpoint', field: 'endpoint', placeholder: OLLAMA_DEFAULT_ENDPOINT, test: true },
    { kind: 'model', label: 'Model', hint: 'Click "Test" to auto-detect available models', field: 'model', placeholder: 'qwen2.5-coder:7b' },
  ],
  openai: [
    { kind: 'secret', label: 'API Key', hint: 'Get your API key from platform.openai.com', field: 'api_key', placeholder: 'sk-...', toggle: 'apiKey', test: true },
    { kind: 'select', label: 'Model', field: 'model', options: OPENAI_MODELS, detected: true },
    {
      kind: 'text',
      label: 'Custom Endpoint (Optional)',
      hint: 'For Azure OpenAI or compatible APIs. Leave blank for default.',
      field: 'endpoint',
      placeholder: `${OPENAI_DEFAULT_BASE} (default)`,
      emptyIsNull: true,
    },
  ],
  gemini: [
    { kind: 'secret', label: 'API Key', hint: 'Get your API key from aistudio.google.com', field: 'api_key', placeholder: 'AIza...', toggle: 'apiKey', test: true },
    { kind: 'select', label: 'Model', field: 'model', options: GEMINI_MODELS, detected: true },
  ],
  bedrock: [
    {
      kind: 'presets',
      label: 'Model Presets',
      presets: BEDROCK_MODEL_PRESETS.map((p) => ({
        label: p.label,
        apply: (c) => ({ ...c, bedrock: { ...c.bedrock, model_id: p.model_id } }),
      })),
    },
    { kind: 'select', label: 'AWS Region', field: 'region', options: AWS_REGIONS },
    { kind: 'text', label: 'Access Key ID', field: 'access_key_id', placeholder: 'AKIA...' },
    { kind: 'secret', label: 'Secret Access Key', field: 'secret_access_key', placeholder: 'Secret key...', toggle: 'secretKey' },
    {
      kind: 'text',
      label: 'Model ID',
      hint: 'Enter the full Bedrock model ID (e.g. anthropic.claude-3-5-sonnet-20241022-v2:0)',
      field: 'model_id',
      placeholder: 'anthropic.claude-3-sonnet-20240229-v1:0',
      test: true,
    },
  ],
};

export interface ProviderFormProps {
  config: AiConfig;
  setConfig: (change: (c: AiConfig) => AiConfig) => void;
  detectedModels: string[];
  shown: Record<SecretToggle, boolean>;
  onToggle: (toggle: SecretToggle) => void;
  testButton: ReactNode;
}

// The form of the configured provider, field by field from its table row.
export function ProviderForm({ config, setConfig, detectedModels, shown, onToggle, testButton }: ProviderFormProps) {
  const provider = config.provider;
  const record = config[provider] as unknown as Record<string, string | null>;
  const set = (field: string, value: string | null) =>
    setConfig((c) => ({ ...c, [provider]: { ...c[provider], [field]: value } }));

  const control = (spec: FieldSpec): ReactNode => {
    switch (spec.kind) {
      case 'presets':
        return (
          <div className="ai-presets-row">
            {spec.presets.map((p) => (
              <button key={p.label} type="button" className="ai-preset-btn" onClick={() => setConfig(p.apply)}>
                {p.label}
              </button>
            ))}
          </div>
        );
      case 'text':
        return (
          <input
            className="ai-settings-input"
            value={record[spec.field] ?? ''}
            placeholder={spec.placeholder}
            onChange={(e) => set(spec.field, spec.emptyIsNull && e.target.value === '' ? null : e.target.value)}
          />
        );
      case 'secret':
        return (
          <KeyField
            value={record[spec.field] ?? ''}
            placeholder={spec.placeholder}
            shown={shown[spec.toggle]}
            onToggle={() => onToggle(spec.toggle)}
            onChange={(v) => set(spec.field, v)}
          />
        );
      case 'select': {
        const list = spec.detected && detectedModels.length > 0 ? detectedModels : spec.options;
        return <ListSelect list={list} value={record[spec.field] ?? ''} onChange={(v) => set(spec.field, v)} />;
      }
      case 'model':
        return detectedModels.length === 0 ? (
          <input
            className="ai-settings-input"
            value={record[spec.field] ?? ''}
            placeholder={spec.placeholder}
            onChange={(e) => set(spec.field, e.target.value)}
          />
        ) : (
          <ListSelect list={detectedModels} value={record[spec.field] ?? ''} onChange={(v) => set(spec.field, v)} />
        );
    }
  };

  // Keyed by provider: another provider's form is drawn afresh, never reused field by field.
  return (
    <Fragment key={provider}>
      {PROVIDER_FORMS[provider].map((spec) => (
        <Section key={spec.label} label={spec.label} hint={spec.hint}>
          {spec.test ? (
            <div className="ai-input-row">
              {control(spec)}
              {testButton}
            </div>
          ) : (
            control(spec)
          )}
        </Section>
      ))}
    </Fragment>
  );
}

function ListSelect({ list, value, onChange }: { list: string[]; value: string; onChange: (v: string) => void }) {
  return (
    <select className="ai-settings-input" value={value} onChange={(e) => onChange(e.target.value)}>
      {optionsWithCurrent(list, value).map((o) => (
        <option key={o.value} value={o.value}>
          {o.label}
        </option>
      ))}
    </select>
  );
}

export function Section({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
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
