// The records the page receives from the native side, as the commands write them.

export interface FileEntry {
  name: string;
  path: string;
  is_dir: boolean;
  size: number;
}

export type TransferStatus = 'uploading' | 'downloading' | 'finished' | 'error';

// Keys that do not belong to an event are absent, never null.
export interface TransferProgress {
  root_name: string;
  filename?: string;
  status: TransferStatus;
  progress?: number;
  details: string;
  error?: string;
}

export interface Profile {
  id: string;
  name: string;
  ip: string;
  user: string;
  port: number;
  private_key_path: string | null;
  tags: string[] | null;
  color: string | null;
  last_connected: number | null;
}

export interface CpuInfo {
  name: string;
  usage: number;
}

export interface DiskInfo {
  name: string;
  mount: string;
  total: number;
  available: number;
  usage_pct: number;
}

export interface LocalStats {
  os: string;
  uptime: number;
  cpus: CpuInfo[];
  memory_total: number;
  memory_used: number;
  memory_pct: number;
  disks: DiskInfo[];
}

export type AiProvider = 'ollama' | 'openai' | 'gemini' | 'bedrock';

export interface OllamaSettings {
  endpoint: string;
  model: string;
}

export interface OpenAiSettings {
  api_key: string;
  model: string;
  endpoint: string | null;
}

export interface GeminiSettings {
  api_key: string;
  model: string;
}

export interface BedrockSettings {
  region: string;
  access_key_id: string;
  secret_access_key: string;
  model_id: string;
}

export interface AiConfig {
  enabled: boolean;
  provider: AiProvider;
  system_prompt: string;
  ollama: OllamaSettings;
  openai: OpenAiSettings;
  gemini: GeminiSettings;
  bedrock: BedrockSettings;
}

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

// The content of the text that test_ai_connection resolves with.
export interface AiTestResult {
  ok: boolean;
  message: string;
  models: string[];
}

// One emission of a native event.
export interface EventRecord<T> {
  event: string;
  id: number;
  payload: T;
}

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}
