import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { Modal, type ModalProps } from './Modal';

afterEach(cleanup);

function Controlled(props: Partial<ModalProps> & { initial?: string }) {
  const [value, setValue] = useState(props.initial ?? '');
  return <Modal isOpen title="Rename" inputValue={value} setInputValue={setValue} {...props} />;
}

describe('Modal', () => {
  it('draws nothing while closed', () => {
    const { container } = render(<Modal isOpen={false} title="x" />);
    expect(container.innerHTML).toBe('');
  });

  it('focuses the prompt with its preset text fully selected, so typing replaces it', () => {
    render(<Controlled initial="notes.txt" />);
    const input = document.querySelector<HTMLInputElement>('.modal-input')!;
    expect(document.activeElement).toBe(input);
    expect([input.selectionStart, input.selectionEnd]).toEqual([0, 'notes.txt'.length]);
    fireEvent.change(input, { target: { value: 'x' } });
    expect(input.value).toBe('x');
  });

  it.each([
    ['the default buttons', undefined],
    ['actions', [{ label: 'Overwrite', onClick: () => {} }]],
  ])('with %s, Enter in the input confirms and the backdrop cancels', (_what, actions) => {
    const onConfirm = vi.fn();
    const onCancel = vi.fn();
    render(<Controlled onConfirm={onConfirm} onCancel={onCancel} actions={actions} />);
    fireEvent.submit(document.querySelector('.modal-input')!);
    expect(onConfirm).toHaveBeenCalledTimes(1);
    fireEvent.click(document.querySelector('.modal-content')!);
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.click(document.querySelector('.modal-overlay')!);
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('draws one button per action, secondary unless it names its class, none of them submitting', () => {
    const first = vi.fn();
    const onConfirm = vi.fn();
    render(
      <Modal
        isOpen
        type="confirm"
        title="Exists"
        onConfirm={onConfirm}
        actions={[{ label: 'Skip', onClick: first }, { label: 'Replace', onClick: () => {}, className: 'danger' }]}
      >
        {'one\ntwo'}
      </Modal>,
    );
    const buttons = Array.from(document.querySelectorAll('.modal-actions button'));
    expect(buttons.map((b) => [b.textContent, b.className, b.getAttribute('type')])).toEqual([
      ['Skip', 'modal-btn secondary', 'button'],
      ['Replace', 'modal-btn danger', 'button'],
    ]);
    fireEvent.click(screen.getByText('Skip'));
    expect([first.mock.calls.length, onConfirm.mock.calls.length]).toEqual([1, 0]);
    expect(document.querySelector('.modal-message')!.textContent).toBe('one\ntwo');
    expect(document.querySelector('.modal-header h3')!.textContent).toBe('[ Exists ]');
  });

  it('without actions offers cancel and a submitting confirm with their texts', () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    render(<Modal isOpen type="confirm" title="t" onCancel={onCancel} onConfirm={onConfirm} confirmText="Delete" />);
    const buttons = Array.from(document.querySelectorAll('.modal-actions button'));
    expect(buttons.map((b) => [b.textContent, b.className, b.getAttribute('type')])).toEqual([
      ['Cancel', 'modal-btn secondary', 'button'],
      ['Delete', 'modal-btn primary', 'submit'],
    ]);
    fireEvent.click(screen.getByText('Cancel'));
    fireEvent.click(screen.getByText('Delete'));
    expect([onCancel.mock.calls.length, onConfirm.mock.calls.length]).toEqual([1, 1]);
  });
});
