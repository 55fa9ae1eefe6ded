// A full-window editor for one local or remote file, written back on Save; a remote write
// refused for lack of rights is offered once more through sudo and checked by reading back.
import { useEffect, useRef, useState, type ComponentType, type MutableRefObject } from 'react';
import FileText from 'lucide-react/icons/file-text';
import LoaderCircle from 'lucide-react/icons/loader-circle';
import Save from 'lucide-react/icons/save';
import X from 'lucide-react/icons/x';
import type { EditorProps } from '@monaco-editor/react';
import { errorText, type FileEntry } from '../bridge';
import { askConfirm, showAlert } from '../shell/dialogs';
import {
  decodeFile,
  EDITOR_SIZE_LIMIT,
  encodeText,
  isPermissionFailure,
  languageOf,
  sameBytes,
} from './editorText';
import { paneFs } from './paneFs';
import type { PaneMode } from './paneModel';
import './FileEditorModal.css';

export interface FileEditorModalProps {
  file: FileEntry;
  mode: PaneMode;
  onClose: () => void;
  onSaveSuccess: () => void;
}

export const SUDO_NOT_APPLIED = 'the sudo copy did not take effect (passwordless sudo needed)';

// The editor arrives with its own modules on the first opening of a file.
let editorModule: Promise<ComponentType<EditorProps>> | null = null;
function loadEditor() {
  editorModule ??= import('./monacoSetup').then((m) => m.Editor);
  return editorModule;
}

// The editor's component, loaded on the first opening; null until it has arrived.
function useEditorComponent() {
  const [Editor, setEditor] = useState<ComponentType<EditorProps> | null>(null);
  useEffect(() => {
    let gone = false;
    loadEditor().then(
      (component) => !gone && setEditor(() => component),
      (e) => console.error('Failed to load the editor:', errorText(e)),
    );
    return () => {
      gone = true;
    };
  }, []);
  return Editor;
}

// The file's text as decoded from its bytes, with what the decoding found; the text typed
// since is kept in a ref too, for the save and the close that follow an await. `closed`
// is set once the editor has gone: a load that ends after it changes nothing.
function useLoadedFile(file: FileEntry, mode: PaneMode, closed: MutableRefObject<boolean>) {
  const [text, setText] = useState('');
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [language, setLanguage] = useState('plaintext');
  const [meta, setMeta] = useState({ bom: false, readOnly: false, mixedLineEnds: false });

  const textRef = useRef('');
  const loadedText = useRef<string | null>(null);
  const loadNo = useRef(0);

  useEffect(() => {
    const no = ++loadNo.current;
    const current = () => no === loadNo.current && !closed.current;
    loadedText.current = null;
    setLoading(true);
    setError(null);
    setSaveError(null);
    (async () => {
      try {
        // The bytes cross as a JSON array several times their size: very large files stay out.
        if (file.size > EDITOR_SIZE_LIMIT) throw `${file.name} is larger than 10 MB.`;
        const bytes = await paneFs(mode).read(file.path);
        if (!current()) return;
        const decoded = decodeFile(bytes);
        textRef.current = decoded.text;
        loadedText.current = decoded.text;
        setText(decoded.text);
        setMeta({ bom: decoded.bom, readOnly: decoded.readOnly, mixedLineEnds: decoded.mixedLineEnds });
        setLanguage(languageOf(file.name));
      } catch (e) {
        if (!current()) return;
        const message = errorText(e);
        console.error('Failed to load file:', message);
        setError(message);
      } finally {
        if (current()) setLoading(false);
      }
    })();
    // A file is loaded once per path: a new size in a later listing of it does not load it again.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- see above
  }, [file.path, file.name, mode]);

  const edit = (value: string) => {
    textRef.current = value;
    setText(value);
  };
  const dirty = () => loadedText.current !== null && textRef.current !== loadedText.current;

  return { text, edit, textRef, dirty, loading, error, saveError, setSaveError, language, meta };
}

export default function FileEditorModal({ file, mode, onClose, onSaveSuccess }: FileEditorModalProps) {
  const closed = useRef(false);
  const Editor = useEditorComponent();
  const { text, edit, textRef, dirty, loading, error, saveError, setSaveError, language, meta } = useLoadedFile(file, mode, closed);
  const [saving, setSaving] = useState(false);

  useEffect(
    () => () => {
      closed.current = true;
    },
    [],
  );

  const save = async (privileged: boolean): Promise<void> => {
    if (!closed.current) {
      setSaving(true);
      setSaveError(null);
    }
    const content = encodeText(textRef.current, meta.bom);
    const fs = paneFs(mode);
    try {
      if (privileged && fs.sudo) {
        await fs.sudo.write(file.path, content);
        // The host runs the sudo copy without reporting its outcome: only the file's bytes tell.
        const back = await fs.read(file.path);
        if (!sameBytes(back, content)) throw SUDO_NOT_APPLIED;
      } else {
        await fs.write(file.path, content);
      }
      onSaveSuccess();
      if (!closed.current) {
        closed.current = true;
        onClose();
      }
    } catch (e) {
      const message = errorText(e);
      console.error('Failed to save file:', message);
      if (closed.current) {
        await showAlert(`Failed to save ${file.name}: ${message}`);
        return;
      }
      if (fs.sudo && !privileged && isPermissionFailure(message)) {
        if (await askConfirm('Permission denied. Try saving with Sudo (root)?')) return save(true);
      }
      if (!closed.current) setSaveError(message);
    } finally {
      if (!closed.current) setSaving(false);
    }
  };

  const close = async () => {
    if (dirty() && !(await askConfirm(`Discard unsaved changes to ${file.name}?`))) return;
    closed.current = true;
    onClose();
  };

  const canSave = !loading && error === null && !meta.readOnly && !saving;

  let body;
  if (loading)
    body = (
      <div className="editor-loading">
        <LoaderCircle size={40} className="animate-spin" />
        <div>Loading {file.name}...</div>
      </div>
    );
  else if (error !== null)
    body = (
      <div className="editor-error">
        <h3>Failed to load file</h3>
        <div className="editor-error-text">{error}</div>
        <button type="button" className="editor-error-close" onClick={() => void close()}>
          Close
        </button>
      </div>
    );
  else
    body = (
      <LoadedEditor Editor={Editor} language={language} text={text} meta={meta} saveError={saveError} onEdit={edit} />
    );

  return (
    <div className="file-editor-overlay">
      <div className="file-editor-container">
        <div className="file-editor-header">
          <div className="file-info">
            <FileText size={18} />
            <span className="file-name">{file.name}</span>
            <span className="file-path">{file.path}</span>
          </div>
          <div className="header-actions">
            <button type="button" className="save-btn" disabled={!canSave} onClick={() => void save(false)}>
              {saving ? <LoaderCircle size={16} className="animate-spin" /> : <Save size={16} />}
              Save
            </button>
            <button type="button" className="close-btn" title="Close" onClick={() => void close()}>
              <X size={20} />
            </button>
          </div>
        </div>
        <div className="file-editor-body">{body}</div>
      </div>
    </div>
  );
}

// The loaded file in the editor, under the notices about its saving and its text.
function LoadedEditor(props: {
  Editor: ComponentType<EditorProps> | null;
  language: string;
  text: string;
  meta: { readOnly: boolean; mixedLineEnds: boolean };
  saveError: string | null;
  onEdit: (value: string) => void;
}) {
  const { Editor, language, text, meta, saveError, onEdit } = props;
  return (
    <>
      {saveError !== null ? <div className="editor-notice editor-save-error">Save failed: {saveError}</div> : null}
      {meta.readOnly ? <div className="editor-notice">Read-only: this file is not valid UTF-8 text.</div> : null}
      {meta.mixedLineEnds && !meta.readOnly ? (
        <div className="editor-notice">Line endings will be made uniform on save.</div>
      ) : null}
      <div className="editor-host">
        {Editor ? (
          <Editor
            height="100%"
            theme="vs-dark"
            language={language}
            value={text}
            onChange={(value) => onEdit(value ?? '')}
            options={{
              fontSize: 14,
              minimap: { enabled: true },
              scrollBeyondLastLine: false,
              automaticLayout: true,
              padding: { top: 10, bottom: 10 },
              readOnly: meta.readOnly,
            }}
          />
        ) : (
          <div className="editor-loading">Loading...</div>
        )}
      </div>
    </>
  );
}
