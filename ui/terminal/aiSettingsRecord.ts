// The AI settings record as the panel edits it: read once, saved on demand, and tested (saved
// first) against its provider.
import { useEffect, useRef, useState } from 'react';
import { callCommand, errorText } from '../bridge';
import type { AiConfig, AiProvider, AiTestResult } from '../bridge/types';
import { showAlert } from '../shell/dialogs';
import { useStateRef } from '../shell/hooks';
import { OLLAMA_DEFAULT_ENDPOINT } from './aiProviderForms';
import { DEFAULT_SYSTEM_PROMPT } from './systemPrompt';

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

export function useAiSettings() {
  // The record as it stands now (the ref), for saves and for a test that checks its provider
  // later.
  const [config, setConfig, configRef] = useStateRef<AiConfig>(DEFAULT_AI_CONFIG);
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [testing, setTesting] = useState(false);
  const [testResult, setTestResult] = useState<{ ok: boolean; message: string } | null>(null);
  const [detectedModels, setDetectedModels] = useState<string[]>([]);
  const alive = useRef(true);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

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

  return {
    config, setConfig, loaded, saving, saved, testing, testResult, detectedModels, selectProvider, saveConfig, testConnection,
    resetToDefaults,
  };
}
