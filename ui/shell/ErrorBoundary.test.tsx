import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { ErrorBoundary } from './ErrorBoundary';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Thrower(): never {
  throw new Error('view exploded');
}

// A deep tree, so that the component stack is longer than what the screen shows.
function Nest({ depth }: { depth: number }) {
  return depth === 0 ? <Thrower /> : <Nest depth={depth - 1} />;
}

describe('ErrorBoundary', () => {
  it('covers the window from a hidden view with the error, at most 300 characters of the stack, then "..."', () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { container } = render(
      <div className="hidden-slot" style={{ display: 'none' }}>
        <ErrorBoundary>
          <Nest depth={40} />
        </ErrorBoundary>
      </div>,
    );
    expect(screen.getByText('Application Error')).toBeTruthy();
    const layer = document.querySelector<HTMLElement>('[role=alert]')!;
    expect([layer.style.position, layer.style.zIndex]).toEqual(['fixed', '99999']);
    expect(layer.parentElement).toBe(document.body);
    expect(container.querySelector('.hidden-slot')!.childElementCount).toBe(0);
    const details = layer.querySelector('span')!.textContent!;
    expect(details.endsWith('...')).toBe(true);
    expect(details.length).toBe(303);
    expect(details).toContain('Nest');
    expect(layer.textContent).toContain('Error: view exploded');
    expect(logged.mock.calls.some((c) => c[0] === 'Uncaught error:')).toBe(true);
  });

  it('"Restart Application" reloads the page', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const reload = vi.fn();
    vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload });
    render(
      <ErrorBoundary>
        <Thrower />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByText('Restart Application'));
    expect(reload).toHaveBeenCalledTimes(1);
  });

  it('draws its content while nothing fails', () => {
    render(
      <ErrorBoundary>
        <p>fine</p>
      </ErrorBoundary>,
    );
    expect(screen.getByText('fine')).toBeTruthy();
  });
});
