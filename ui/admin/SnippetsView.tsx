// The view "snippets": a library of shell commands by category, extended, edited and
// deleted here, and run on the connected host with one click.
import { useEffect, useRef, useState } from 'react';
import Check from 'lucide-react/icons/check';
import CodeXml from 'lucide-react/icons/code-xml';
import Copy from 'lucide-react/icons/copy';
import FolderOpen from 'lucide-react/icons/folder-open';
import PenLine from 'lucide-react/icons/pen-line';
import Play from 'lucide-react/icons/play';
import Plus from 'lucide-react/icons/plus';
import Save from 'lucide-react/icons/save';
import Tag from 'lucide-react/icons/tag';
import Trash2 from 'lucide-react/icons/trash-2';
import X from 'lucide-react/icons/x';
import { callCommand, errorText } from '../bridge';
import { copyText } from '../shell/clipboard';
import { askConfirm } from '../shell/dialogs';
import { SNIPPET_CATEGORIES } from './builtinSnippets';
import { runOnHost } from '../shell/host';
import { useStateRef } from '../shell/hooks';
import {
  EMPTY_FORM, categoryBar, editSnippet, formOf, inCategory, libraryText, newSnippet, readLibrary,
  snippetText, type Snippet, type SnippetForm,
} from './snippetStore';
import './SnippetsView.css';

const COPIED_MS = 2000;

type Editor = { isNew: true } | { isNew: false; id: string } | null;

export function SnippetsView() {
  // The list as last set (the ref), for the changes that follow an await.
  const [snippets, setSnippets, list] = useStateRef<Snippet[]>([]);
  const [selectedId, select, selectedRef] = useStateRef<string | null>(null);
  const [editor, setEditor] = useState<Editor>(null);
  const [form, setForm] = useState<SnippetForm>(EMPTY_FORM);
  const [output, setOutput] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [copied, setCopied] = useState(false);
  const [category, setCategory] = useState('All');
  // The stored text could not be read: nothing is written over it until the user agrees.
  const unreadable = useRef(false);
  const runPending = useRef(false);

  useEffect(() => {
    let text: string | null;
    void (async () => {
      try {
        text = await callCommand('load_snippets');
        if (typeof text !== 'string') text = null;
      } catch {
        text = null;
      }
      const loaded = readLibrary(text);
      setSnippets(loaded.list);
      if (loaded.kind === 'unreadable') unreadable.current = true;
      if (loaded.kind === 'seed') void save(loaded.list);
    })();
  }, [setSnippets]);

  const save = async (next: Snippet[]) => {
    try {
      await callCommand('save_snippets', { content: libraryText(next) });
    } catch (e) {
      console.error('Failed to save snippets:', errorText(e));
    }
  };

  // Every change goes on screen at once and is written through, except over an unreadable
  // file, which is replaced only when the user says so.
  const change = async (next: Snippet[]) => {
    setSnippets(next);
    if (unreadable.current) {
      if (!(await askConfirm('snippets.json could not be read. Replace it with the list shown?'))) return;
      unreadable.current = false;
    }
    await save(list.current);
  };

  const openNew = () => {
    setForm(EMPTY_FORM);
    setEditor({ isNew: true });
  };

  const openEdit = (s: Snippet) => {
    setForm(formOf(s));
    setEditor({ isNew: false, id: snippetText(s, 'id') });
  };

  const saveForm = () => {
    if (!editor || form.name.trim() === '' || form.command.trim() === '') return;
    const next = editor.isNew ? [...list.current, newSnippet(form, Date.now())] : editSnippet(list.current, editor.id, form);
    setEditor(null);
    void change(next);
  };

  const remove = async (s: Snippet) => {
    const id = snippetText(s, 'id');
    if (!(await askConfirm(`Delete snippet "${snippetText(s, 'name')}"?`))) return;
    if (selectedRef.current === id) {
      select(null);
      setOutput(null);
    }
    void change(list.current.filter((e) => snippetText(e, 'id') !== id));
  };

  // One run at a time: the view holds one output.
  const run = async (s: Snippet) => {
    if (runPending.current) return;
    runPending.current = true;
    select(snippetText(s, 'id'));
    setOutput(null);
    setRunning(true);
    try {
      setOutput(await runOnHost(snippetText(s, 'command')));
    } catch (e) {
      setOutput(`Error: ${errorText(e)}`);
    } finally {
      runPending.current = false;
      setRunning(false);
    }
  };

  const copy = async () => {
    if (!output) return;
    if (await copyText(output)) {
      setCopied(true);
      setTimeout(() => setCopied(false), COPIED_MS);
    }
  };

  const shown = inCategory(snippets, category);
  const bar = categoryBar(snippets);
  const selected = selectedId === null ? undefined : snippets.find((s) => snippetText(s, 'id') === selectedId);
  const formCategories: string[] = [...SNIPPET_CATEGORIES];
  if (!formCategories.includes(form.category)) formCategories.push(form.category);

  return (
    <div className="sn-container">
      <div className="sn-sidebar">
        <div className="sn-sidebar-header">
          <CodeXml size={18} className="sn-icon" color="#4f9cff" />
          <span className="sn-sidebar-title">Snippets</span>
          <button type="button" className="sn-add-btn" title="New Snippet" onClick={openNew}>
            <Plus size={16} />
          </button>
        </div>
        <div className="sn-categories">
          {bar.map((c) => (
            <button key={c} type="button" className={`sn-cat-btn${c === category ? ' active' : ''}`} onClick={() => setCategory(c)}>
              {c === 'All' ? <FolderOpen size={12} /> : <Tag size={12} />}
              {c}
            </button>
          ))}
        </div>
        <div className="sn-list">
          {shown.length === 0 ? (
            <div className="sn-empty-list">No snippets in this category</div>
          ) : (
            shown.map((s, i) => {
              const id = snippetText(s, 'id');
              return (
                <div
                  key={`${i}:${id}`}
                  className={`sn-item${selectedId !== null && id === selectedId ? ' active' : ''}`}
                  onClick={() => {
                    select(id);
                    setOutput(null);
                  }}
                >
                  <div className="sn-item-name">{snippetText(s, 'name')}</div>
                  <div className="sn-item-cmd">{snippetText(s, 'command')}</div>
                  <div className="sn-item-actions" onClick={(e) => e.stopPropagation()}>
                    <button type="button" title="Run" disabled={running} onClick={() => void run(s)}>
                      <Play size={12} />
                    </button>
                    <button type="button" title="Edit" onClick={() => openEdit(s)}>
                      <PenLine size={12} />
                    </button>
                    <button type="button" title="Delete" className="danger" onClick={() => void remove(s)}>
                      <Trash2 size={12} />
                    </button>
                  </div>
                </div>
              );
            })
          )}
        </div>
      </div>

      <div className="sn-main">
        {editor ? (
          <div className="sn-editor">
            <div className="sn-editor-header">
              <h2>{editor.isNew ? 'New Snippet' : 'Edit Snippet'}</h2>
              <div className="sn-editor-actions">
                <button type="button" className="sn-btn secondary" onClick={() => setEditor(null)}>
                  <X size={14} />
                  Cancel
                </button>
                <button type="button" className="sn-btn primary" onClick={saveForm}>
                  <Save size={14} />
                  Save
                </button>
              </div>
            </div>
            <div className="sn-form">
              <label>
                <span>Name</span>
                <input type="text" placeholder="e.g., Check Disk Usage" value={form.name}
                  onChange={(e) => setForm((f) => ({ ...f, name: e.target.value }))} />
              </label>
              <label>
                <span>Command</span>
                <textarea rows={3} placeholder="e.g., df -h" value={form.command}
                  onChange={(e) => setForm((f) => ({ ...f, command: e.target.value }))} />
              </label>
              <label>
                <span>Description</span>
                <input type="text" placeholder="Optional description..." value={form.description}
                  onChange={(e) => setForm((f) => ({ ...f, description: e.target.value }))} />
              </label>
              <label>
                <span>Category</span>
                <select value={form.category} onChange={(e) => setForm((f) => ({ ...f, category: e.target.value }))}>
                  {formCategories.map((c) => (
                    <option key={c} value={c}>
                      {c}
                    </option>
                  ))}
                </select>
              </label>
            </div>
          </div>
        ) : selected ? (
          <div className="sn-detail">
            <div className="sn-detail-header">
              <div>
                <h2 className="sn-detail-name">{snippetText(selected, 'name')}</h2>
                {snippetText(selected, 'description') !== '' && (
                  <p className="sn-detail-desc">{snippetText(selected, 'description')}</p>
                )}
              </div>
              <button type="button" className="sn-btn primary" disabled={running} onClick={() => void run(selected)}>
                <Play size={14} />
                {running ? 'Running...' : 'Run'}
              </button>
            </div>
            <div className="sn-command-block">
              <div className="sn-block-label">Command</div>
              <pre className="sn-command-pre">{snippetText(selected, 'command')}</pre>
            </div>
            {output !== null && (
              <div className="sn-output-block">
                <div className="sn-output-header">
                  <div className="sn-block-label">Output</div>
                  <button type="button" className="sn-copy-btn" onClick={() => void copy()}>
                    {copied ? <Check size={12} /> : <Copy size={12} />}
                    {copied ? 'Copied' : 'Copy'}
                  </button>
                </div>
                <pre className="sn-output-pre">{output}</pre>
              </div>
            )}
          </div>
        ) : (
          <div className="sn-placeholder">
            <CodeXml size={40} strokeWidth={1} />
            <p>Select a snippet to view or run it</p>
            <p>
              Press the <b>+</b> button to create a new one
            </p>
          </div>
        )}
      </div>
    </div>
  );
}

export default SnippetsView;
