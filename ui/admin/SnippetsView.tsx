// The view "snippets": a library of shell commands by category, extended, edited and
// deleted here, and run on the connected host with one click.
import { useEffect, useRef, useState } from 'react';
import { callCommand, errorText } from '../bridge';
import { copyText } from '../shell/clipboard';
import { askConfirm } from '../shell/dialogs';
import { runOnHost } from '../shell/host';
import { useStateRef } from '../shell/hooks';
import {
  EMPTY_FORM, categoryBar, editSnippet, formOf, inCategory, libraryText, newSnippet, readLibrary,
  snippetText, type Snippet, type SnippetForm,
} from './snippetStore';
import { SnippetDetail, SnippetEditor, SnippetPlaceholder, SnippetSidebar } from './SnippetParts';
import './SnippetsView.css';

const COPIED_MS = 2000;

type Editor = { isNew: true } | { isNew: false; id: string } | null;

async function saveLibrary(next: Snippet[]) {
  try {
    await callCommand('save_snippets', { content: libraryText(next) });
  } catch (e) {
    console.error('Failed to save snippets:', errorText(e));
  }
}

// The library as stored, read once on mount; a library not stored yet is seeded with the
// built-ins at once.
function useSnippetLibrary() {
  // The list as last set (the ref), for the changes that follow an await.
  const [snippets, setSnippets, list] = useStateRef<Snippet[]>([]);
  // The stored text could not be read: nothing is written over it until the user agrees.
  const unreadable = useRef(false);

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
      if (loaded.kind === 'seed') void saveLibrary(loaded.list);
    })();
  }, [setSnippets]);

  // Every change goes on screen at once and is written through, except over an unreadable
  // file, which is replaced only when the user says so.
  const change = async (next: Snippet[]) => {
    setSnippets(next);
    if (unreadable.current) {
      if (!(await askConfirm('snippets.json could not be read. Replace it with the list shown?'))) return;
      unreadable.current = false;
    }
    await saveLibrary(list.current);
  };

  return { snippets, list, change };
}

// The one output the view holds: of the last run, copied on demand.
function useSnippetOutput(select: (id: string) => void) {
  const [output, setOutput] = useState<string | null>(null);
  const [running, setRunning] = useState(false);
  const [copied, setCopied] = useState(false);
  const runPending = useRef(false);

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

  return { output, setOutput, running, copied, run, copy };
}

export function SnippetsView() {
  const { snippets, list, change } = useSnippetLibrary();
  const [selectedId, select, selectedRef] = useStateRef<string | null>(null);
  const [editor, setEditor] = useState<Editor>(null);
  const [form, setForm] = useState<SnippetForm>(EMPTY_FORM);
  const [category, setCategory] = useState('All');
  const { output, setOutput, running, copied, run, copy } = useSnippetOutput(select);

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

  const selected = selectedId === null ? undefined : snippets.find((s) => snippetText(s, 'id') === selectedId);

  return (
    <div className="sn-container">
      <SnippetSidebar
        bar={categoryBar(snippets)}
        category={category}
        shown={inCategory(snippets, category)}
        selectedId={selectedId}
        running={running}
        onNew={openNew}
        onCategory={setCategory}
        onSelect={(id) => {
          select(id);
          setOutput(null);
        }}
        onRun={(s) => void run(s)}
        onEdit={openEdit}
        onRemove={(s) => void remove(s)}
      />

      <div className="sn-main">
        {editor ? (
          <SnippetEditor isNew={editor.isNew} form={form} setForm={setForm} onCancel={() => setEditor(null)} onSave={saveForm} />
        ) : selected ? (
          <SnippetDetail
            snippet={selected}
            running={running}
            output={output}
            copied={copied}
            onRun={() => void run(selected)}
            onCopy={() => void copy()}
          />
        ) : (
          <SnippetPlaceholder />
        )}
      </div>
    </div>
  );
}

export default SnippetsView;
