// The one dialog of a file pane, in its four forms: a message, a question with one action, a
// prompt for a name, and a choice among buttons.
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { Modal, type ModalAction } from '../shell/Modal';

export interface PaneDialog {
  message: (title: string, text: string) => void;
  confirm: (title: string, text: string, action: () => void, confirmText?: string) => void;
  prompt: (title: string, initial: string, action: (answer: string) => void) => void;
  choice: (title: string, text: string, buttons: ModalAction[]) => void;
  closeDialog: () => void;
}

interface ModalState {
  isOpen: boolean;
  title: string;
  type: 'prompt' | 'confirm';
  confirmText: string;
  onConfirm: () => void;
  children: ReactNode;
  actions: ModalAction[] | null;
}

const CLOSED_MODAL: ModalState = {
  isOpen: false,
  title: '',
  type: 'prompt',
  confirmText: 'OK',
  onConfirm: () => {},
  children: null,
  actions: null,
};

function lines(text: string) {
  return <span className="modal-text">{text}</span>;
}

// The dialog's functions, and the element that shows it.
export function usePaneDialog(): [PaneDialog, ReactNode] {
  const [modalState, setModalState] = useState<ModalState>(CLOSED_MODAL);
  const [modalInput, setModalInput] = useState('');
  const modalInputRef = useRef('');

  const dialog = useMemo<PaneDialog>(() => {
    const closeDialog = () => setModalState((s) => ({ ...s, isOpen: false }));
    const open = (title: string, state: Partial<ModalState>) =>
      setModalState({ ...CLOSED_MODAL, isOpen: true, title, type: 'confirm', ...state });
    return {
      closeDialog,
      message: (title, text) => open(title, { confirmText: 'Close', onConfirm: closeDialog, children: lines(text) }),
      confirm: (title, text, action, confirmText = 'Execute') =>
        open(title, {
          confirmText,
          children: lines(text),
          onConfirm: () => {
            closeDialog();
            action();
          },
        }),
      prompt: (title, initial, action) => {
        setModalInput(initial);
        modalInputRef.current = initial;
        open(title, {
          type: 'prompt',
          confirmText: 'Submit',
          onConfirm: () => {
            closeDialog();
            action(modalInputRef.current);
          },
        });
      },
      choice: (title, text, buttons) => open(title, { confirmText: '', children: lines(text), actions: buttons }),
    };
  }, []);

  const setInput = useCallback((v: string) => {
    modalInputRef.current = v;
    setModalInput(v);
  }, []);

  const element = (
    <Modal
      isOpen={modalState.isOpen}
      title={modalState.title}
      type={modalState.type}
      confirmText={modalState.confirmText}
      onConfirm={modalState.onConfirm}
      onCancel={dialog.closeDialog}
      inputValue={modalInput}
      setInputValue={setInput}
      actions={modalState.actions ?? undefined}
    >
      {modalState.children}
    </Modal>
  );
  return [dialog, element];
}
