import { useEffect, useRef, type FormEvent, type ReactNode } from 'react';
import './Modal.css';

export interface ModalAction {
  label: string;
  onClick: () => void;
  className?: string;
}

export interface ModalProps {
  isOpen: boolean;
  title?: ReactNode;
  children?: ReactNode;
  onConfirm?: () => void;
  onCancel?: () => void;
  confirmText?: string;
  cancelText?: string;
  type?: 'prompt' | 'confirm';
  inputValue?: string;
  setInputValue?: (value: string) => void;
  actions?: ModalAction[];
}

// The page's prompt and confirm dialog. The caller owns every value and closes it.
export function Modal({
  isOpen,
  title,
  children,
  onConfirm,
  onCancel,
  confirmText = 'Confirm',
  cancelText = 'Cancel',
  type = 'prompt',
  inputValue = '',
  setInputValue,
  actions,
}: ModalProps) {
  const input = useRef<HTMLInputElement>(null);
  const prompting = isOpen && type === 'prompt';

  useEffect(() => {
    if (!prompting) return;
    input.current?.focus();
    input.current?.select();
  }, [prompting]);

  if (!isOpen) return null;

  const submit = (e: FormEvent) => {
    e.preventDefault();
    onConfirm?.();
  };

  return (
    <div className="modal-overlay" onClick={() => onCancel?.()}>
      <div className="modal-content glass" onClick={(e) => e.stopPropagation()}>
        <div className="modal-header">
          <h3>[ {title} ]</h3>
        </div>
        <form className="modal-body" onSubmit={submit}>
          {type === 'prompt' ? (
            <input
              ref={input}
              className="modal-input"
              value={inputValue}
              onChange={(e) => setInputValue?.(e.target.value)}
            />
          ) : (
            <div className="modal-message">{children}</div>
          )}
          <div className="modal-actions">
            {actions ? (
              actions.map((a, i) => (
                <button key={i} type="button" className={`modal-btn ${a.className ?? 'secondary'}`} onClick={a.onClick}>
                  {a.label}
                </button>
              ))
            ) : (
              <>
                <button type="button" className="modal-btn secondary" onClick={() => onCancel?.()}>
                  {cancelText}
                </button>
                <button type="submit" className="modal-btn primary">
                  {confirmText}
                </button>
              </>
            )}
          </div>
        </form>
      </div>
    </div>
  );
}

export default Modal;
