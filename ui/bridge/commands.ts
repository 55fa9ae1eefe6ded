// Every command of the native side, once: the argument object it decodes and the JSON it
// answers with. `callCommand` and the page tests' `FakeNative` take their types from here.
import type {
  AiConfig,
  ChatMessage,
  FileEntry,
  LocalStats,
  OpenDialogOptions,
  Profile,
} from './types';

// A command that reads no argument.
export type NoArgs = Record<string, never>;

interface Command<Args, Result> {
  args: Args;
  result: Result;
}

// A byte argument: an array of values 0 to 255. A byte answer arrives as the same plain array.
type Bytes = number[];

interface SessionPath {
  sessionId: string;
  path: string;
}

interface SessionSrcDest {
  sessionId: string;
  src: string;
  dest: string;
}

export interface NativeCommands {
  // The window's own commands.
  'plugin:event|listen': Command<{ event: string; handler: number }, number>;
  // The window reads only eventId; the event's name goes along unread.
  'plugin:event|unlisten': Command<{ eventId: number; event?: string }, null>;
  'plugin:dialog|open': Command<{ options: OpenDialogOptions }, string | string[] | null>;

  // Sessions and remote commands; a start answers with the host key's fingerprint.
  start_ssh_session: Command<
    { sessionId: string; ip: string; user: string; password?: string | null; privateKey?: string | null },
    string
  >;
  connect_to_profile: Command<{ profileId: string; sessionId: string }, string>;
  close_ssh_session: Command<{ sessionId: string }, null>;
  send_ssh_input: Command<{ sessionId: string; input: string }, null>;
  resize_terminal: Command<{ sessionId: string; cols: number; rows: number }, null>;
  exec_ssh_command: Command<{ sessionId: string; command: string }, string>;
  get_remote_user_info: Command<{ sessionId: string }, string>;
  upgrade_remote_access: Command<{ sessionId: string; path: string; action: string }, string>;
  sftp_get_permissions: Command<SessionPath, string>;

  // Remote files and transfers.
  sftp_list: Command<SessionPath, FileEntry[]>;
  sftp_read: Command<SessionPath, Bytes>;
  sftp_write: Command<SessionPath & { content: Bytes }, null>;
  sftp_write_sudo: Command<SessionPath & { content: Bytes }, null>;
  sftp_create_file: Command<SessionPath, null>;
  sftp_create_dir: Command<SessionPath, null>;
  sftp_rename: Command<{ sessionId: string; oldPath: string; newPath: string }, null>;
  sftp_delete: Command<SessionPath & { isDir: boolean }, null>;
  sftp_delete_sudo: Command<SessionPath & { isDir: boolean }, null>;
  sftp_upload: Command<{ sessionId: string; localPath: string; remotePath: string }, null>;
  sftp_upload_sudo: Command<{ sessionId: string; localPath: string; remotePath: string }, null>;
  sftp_download: Command<{ sessionId: string; remotePath: string; localPath: string }, null>;
  sftp_zip: Command<SessionSrcDest, string>;
  sftp_unzip: Command<SessionSrcDest, string>;
  // The session is read only when mode is not "local".
  check_path_exists: Command<{ sessionId?: string | null; mode: string; path: string }, boolean>;

  // Profiles and snippets.
  load_profiles: Command<NoArgs, Profile[]>;
  save_profile: Command<{ profile: Profile; password?: string | null }, null>;
  delete_profile: Command<{ id: string }, null>;
  load_snippets: Command<NoArgs, string>;
  save_snippets: Command<{ content: string }, null>;

  // Local files and statistics.
  local_list_files: Command<{ path: string }, FileEntry[]>;
  local_read_file: Command<{ path: string }, Bytes>;
  local_write_file: Command<{ path: string; content: Bytes }, null>;
  local_create_dir: Command<{ path: string }, null>;
  local_create_file: Command<{ path: string }, null>;
  local_delete: Command<{ path: string; isDir: boolean }, null>;
  local_rename: Command<{ oldPath: string; newPath: string }, null>;
  local_zip: Command<{ src: string; dest: string }, null>;
  local_unzip: Command<{ src: string; dest: string }, null>;
  get_local_stats: Command<NoArgs, LocalStats>;

  // The assistant. A test answers with the JSON text of an `AiTestResult`; a stream's text
  // arrives by events before its null answer.
  load_ai_config: Command<NoArgs, AiConfig>;
  save_ai_config: Command<{ config: AiConfig }, null>;
  query_ai_chat: Command<{ messages: ChatMessage[] }, string>;
  stream_ai_chat: Command<{ messages: ChatMessage[] }, null>;
  test_ai_connection: Command<NoArgs, string>;
}

export type CommandName = keyof NativeCommands;
export type CommandArgs<K extends CommandName> = NativeCommands[K]['args'];
export type CommandResult<K extends CommandName> = NativeCommands[K]['result'];

// The commands that may be called without an argument object.
export type CommandWithoutArgs = {
  [K in CommandName]: NoArgs extends CommandArgs<K> ? K : never;
}[CommandName];
