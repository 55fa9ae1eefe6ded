// Where a pane's files live: this machine, or a host over SFTP through one session. The pane,
// the editor and the drops call one of these objects and never choose a command themselves.
import { callCommand, type FileEntry } from '../bridge';
import { MAIN_SESSION_ID } from '../shell/session';
import type { PaneMode } from './paneModel';

// What every pane's file system does, wherever its files are.
interface FsOperations {
  list(path: string): Promise<FileEntry[]>;
  // True only when the path is known to be there: a check that fails counts as absent.
  exists(path: string): Promise<boolean>;
  read(path: string): Promise<number[]>;
  write(path: string, content: number[]): Promise<unknown>;
  rename(oldPath: string, newPath: string): Promise<unknown>;
  remove(path: string, isDir: boolean): Promise<unknown>;
  createDir(path: string): Promise<unknown>;
  createFile(path: string): Promise<unknown>;
  zip(src: string, dest: string): Promise<unknown>;
  unzip(src: string, destFolder: string): Promise<unknown>;
}

// The way round a refusal for lack of rights, through the host's sudo.
export interface SudoFs {
  remove(path: string, isDir: boolean): Promise<unknown>;
  // Reports no outcome of its own: the caller reads the file back.
  write(path: string, content: number[]): Promise<unknown>;
  upload(localPath: string, remotePath: string): Promise<unknown>;
}

// This machine's files: no sudo here.
export interface LocalFs extends FsOperations {
  readonly mode: 'local';
  readonly sudo?: undefined;
}

// A host's files, with sudo and the transfers between the host and this machine.
export interface RemoteFs extends FsOperations {
  readonly mode: 'sftp';
  readonly sudo: SudoFs;
  download(remotePath: string, localPath: string): Promise<unknown>;
  upload(localPath: string, remotePath: string): Promise<unknown>;
}

export type PaneFs = LocalFs | RemoteFs;

function present(answer: Promise<unknown>): Promise<boolean> {
  return answer.then(
    (v) => v === true,
    () => false,
  );
}

export const localFs: LocalFs = {
  mode: 'local',
  list: (path) => callCommand('local_list_files', { path }),
  exists: (path) => present(callCommand('check_path_exists', { mode: 'local', path })),
  read: (path) => callCommand('local_read_file', { path }),
  write: (path, content) => callCommand('local_write_file', { path, content }),
  rename: (oldPath, newPath) => callCommand('local_rename', { oldPath, newPath }),
  remove: (path, isDir) => callCommand('local_delete', { path, isDir }),
  createDir: (path) => callCommand('local_create_dir', { path }),
  createFile: (path) => callCommand('local_create_file', { path }),
  zip: (src, dest) => callCommand('local_zip', { src, dest }),
  unzip: (src, dest) => callCommand('local_unzip', { src, dest }),
};

export function remoteFs(sessionId: string): RemoteFs {
  return {
    mode: 'sftp',
    list: (path) => callCommand('sftp_list', { sessionId, path }),
    exists: (path) => present(callCommand('check_path_exists', { sessionId, mode: 'sftp', path })),
    read: (path) => callCommand('sftp_read', { sessionId, path }),
    write: (path, content) => callCommand('sftp_write', { sessionId, path, content }),
    rename: (oldPath, newPath) => callCommand('sftp_rename', { sessionId, oldPath, newPath }),
    remove: (path, isDir) => callCommand('sftp_delete', { sessionId, path, isDir }),
    createDir: (path) => callCommand('sftp_create_dir', { sessionId, path }),
    createFile: (path) => callCommand('sftp_create_file', { sessionId, path }),
    zip: (src, dest) => callCommand('sftp_zip', { sessionId, src, dest }),
    unzip: (src, dest) => callCommand('sftp_unzip', { sessionId, src, dest }),
    download: (remotePath, localPath) => callCommand('sftp_download', { sessionId, remotePath, localPath }),
    upload: (localPath, remotePath) => callCommand('sftp_upload', { sessionId, localPath, remotePath }),
    sudo: {
      remove: (path, isDir) => callCommand('sftp_delete_sudo', { sessionId, path, isDir }),
      write: (path, content) => callCommand('sftp_write_sudo', { sessionId, path, content }),
      upload: (localPath, remotePath) => callCommand('sftp_upload_sudo', { sessionId, localPath, remotePath }),
    },
  };
}

// The file systems of the explorer: this machine and the host of the main session.
export const mainRemoteFs = remoteFs(MAIN_SESSION_ID);

export function paneFs(mode: PaneMode): PaneFs {
  return mode === 'sftp' ? mainRemoteFs : localFs;
}
