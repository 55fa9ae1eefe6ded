// The folder a pane shows: where it is, its rows, whether a listing is under way or failed,
// the text of the path field and the selected row.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText, type FileEntry } from '../bridge';
import type { PaneFs } from './paneFs';
import { DRIVES } from './paneModel';

export function usePaneListing(fs: PaneFs, initialPath: string, refreshTrigger: number) {
  const [currentPath, setCurrentPath] = useState(initialPath);
  const [pathInput, setPathInput] = useState(initialPath);
  const [entries, setEntries] = useState<FileEntry[]>([]);
  const [loading, setLoading] = useState(false);
  const [listError, setListError] = useState<string | null>(null);
  const [selectedFile, setSelectedFile] = useState<FileEntry | null>(null);

  const currentPathRef = useRef(currentPath);
  currentPathRef.current = currentPath;
  const listingNo = useRef(0);
  // The folder that `entries` came from: rows are only ever shown under their own folder.
  const listedPath = useRef<string | null>(null);

  // Only the listing started last may fill the rows: an older one that ends later would put
  // one folder's rows under another folder's breadcrumbs.
  const loadFolder = useCallback(
    async (path: string) => {
      const no = ++listingNo.current;
      setLoading(true);
      setListError(null);
      try {
        const listed = await fs.list(path === DRIVES ? '' : path);
        if (no !== listingNo.current) return;
        listedPath.current = path;
        setEntries(listed);
      } catch (e) {
        if (no !== listingNo.current) return;
        const text = errorText(e);
        console.error(`Failed to load ${fs.mode} files:`, text);
        setListError(text);
        // A folder that does not open shows its error alone: the rows of the folder before it
        // would read as its contents, and an operation on them as one inside it.
        if (listedPath.current !== path) {
          listedPath.current = path;
          setEntries([]);
        }
      } finally {
        if (no === listingNo.current) setLoading(false);
      }
    },
    [fs],
  );
  const reload = useCallback(() => void loadFolder(currentPathRef.current), [loadFolder]);

  // Arriving in a folder, or being told from outside that it changed, lists it afresh.
  useEffect(() => {
    void loadFolder(currentPath);
    setPathInput(currentPath === DRIVES ? 'Computer' : currentPath);
    setSelectedFile(null);
  }, [currentPath, refreshTrigger, loadFolder]);

  return {
    currentPath,
    currentPathRef,
    navigate: setCurrentPath,
    pathInput,
    setPathInput,
    entries,
    loading,
    listError,
    reload,
    selectedFile,
    setSelectedFile,
  };
}

export type PaneListing = ReturnType<typeof usePaneListing>;
