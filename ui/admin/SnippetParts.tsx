// The pieces of the snippets view: the sidebar with its categories and list, the form that
// creates or edits one snippet, and the detail of the selected one with its last output.
import type { Dispatch, SetStateAction } from 'react';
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
import { SNIPPET_CATEGORIES } from './builtinSnippets';
import { snippetText, type Snippet, type SnippetForm } from './snippetStore';

export function SnippetSidebar(props: {
  bar: string[];
  category: string;
  shown: Snippet[];
  selectedId: string | null;
  running: boolean;
  onNew: () => void;
  onCategory: (category: string) => void;
  onSelect: (id: string) => void;
  onRun: (s: Snippet) => void;
  onEdit: (s: Snippet) => void;
  onRemove: (s: Snippet) => void;
}) {
  const { shown, selectedId } = props;
  return (
    <div className="sn-sidebar">
      <div className="sn-sidebar-header">
        <CodeXml size={18} className="sn-icon" color="#4f9cff" />
        <span className="sn-sidebar-title">Snippets</span>
        <button type="button" className="sn-add-btn" title="New Snippet" onClick={props.onNew}>
          <Plus size={16} />
        </button>
      </div>
      <div className="sn-categories">
        {props.bar.map((c) => (
          <button key={c} type="button" className={`sn-cat-btn${c === props.category ? ' active' : ''}`} onClick={() => props.onCategory(c)}>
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
                onClick={() => props.onSelect(id)}
              >
                <div className="sn-item-name">{snippetText(s, 'name')}</div>
                <div className="sn-item-cmd">{snippetText(s, 'command')}</div>
                <div className="sn-item-actions" onClick={(e) => e.stopPropagation()}>
                  <button type="button" title="Run" disabled={props.running} onClick={() => props.onRun(s)}>
                    <Play size={12} />
                  </button>
                  <button type="button" title="Edit" onClick={() => props.onEdit(s)}>
                    <PenLine size={12} />
                  </button>
                  <button type="button" title="Delete" className="danger" onClick={() => props.onRemove(s)}>
                    <Trash2 size={12} />
                  </button>
                </div>
              </div>
            );
          })
        )}
      </div>
    </div>
  );
}

// The form keeps a category that is not one of the built-in ones as a choice of its own.
export function SnippetEditor(props: {
  isNew: boolean;
  form: SnippetForm;
  setForm: Dispatch<SetStateAction<SnippetForm>>;
  onCancel: () => void;
  onSave: () => void;
}) {
  const { form, setForm } = props;
  const formCategories: string[] = [...SNIPPET_CATEGORIES];
  if (!formCategories.includes(form.category)) formCategories.push(form.category);
  return (
    <div className="sn-editor">
      <div className="sn-editor-header">
        <h2>{props.isNew ? 'New Snippet' : 'Edit Snippet'}</h2>
        <div className="sn-editor-actions">
          <button type="button" className="sn-btn secondary" onClick={props.onCancel}>
            <X size={14} />
            Cancel
          </button>
          <button type="button" className="sn-btn primary" onClick={props.onSave}>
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
  );
}

export function SnippetDetail(props: {
  snippet: Snippet;
  running: boolean;
  output: string | null;
  copied: boolean;
  onRun: () => void;
  onCopy: () => void;
}) {
  const { snippet: selected, output, copied } = props;
  return (
    <div className="sn-detail">
      <div className="sn-detail-header">
        <div>
          <h2 className="sn-detail-name">{snippetText(selected, 'name')}</h2>
          {snippetText(selected, 'description') !== '' && (
            <p className="sn-detail-desc">{snippetText(selected, 'description')}</p>
          )}
        </div>
        <button type="button" className="sn-btn primary" disabled={props.running} onClick={props.onRun}>
          <Play size={14} />
          {props.running ? 'Running...' : 'Run'}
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
            <button type="button" className="sn-copy-btn" onClick={props.onCopy}>
              {copied ? <Check size={12} /> : <Copy size={12} />}
              {copied ? 'Copied' : 'Copy'}
            </button>
          </div>
          <pre className="sn-output-pre">{output}</pre>
        </div>
      )}
    </div>
  );
}

export function SnippetPlaceholder() {
  return (
    <div className="sn-placeholder">
      <CodeXml size={40} strokeWidth={1} />
      <p>Select a snippet to view or run it</p>
      <p>
        Press the <b>+</b> button to create a new one
      </p>
    </div>
  );
}
