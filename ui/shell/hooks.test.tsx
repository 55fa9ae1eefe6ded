import { act, cleanup, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { useHostListing } from './hooks';

afterEach(cleanup);

// Reads whose answers the test hands out in any order.
function scriptedReads() {
  const pending: { resolve: (v: string[]) => void; reject: (e: unknown) => void }[] = [];
  const read = () => new Promise<string[]>((resolve, reject) => pending.push({ resolve, reject }));
  return { read, pending };
}

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
});

describe('useHostListing', () => {
  it.each([
    ['an answer', (p: ReturnType<typeof scriptedReads>['pending'][number]) => p.resolve(['stale'])],
    ['a failure', (p: ReturnType<typeof scriptedReads>['pending'][number]) => p.reject(new Error('gone'))],
  ])('applies only the newest read: %s of an older read that ends last changes nothing', async (_name, endOld) => {
    const { read, pending } = scriptedReads();
    const { result } = renderHook(() => useHostListing(read));
    void act(() => void result.current.load());
    await settle();
    expect(pending).toHaveLength(2);
    pending[1]!.resolve(['fresh']);
    await settle();
    expect(result.current.items).toEqual(['fresh']);
    expect(result.current.busy).toBe(false);
    endOld(pending[0]!);
    await settle();
    expect(result.current.items).toEqual(['fresh']);
    expect(result.current.error).toBeNull();
    expect(result.current.busy).toBe(false);
  });

  it('stays busy until the newest read has ended, though an older one ended first', async () => {
    const { read, pending } = scriptedReads();
    const { result } = renderHook(() => useHostListing(read));
    void act(() => void result.current.load());
    await settle();
    pending[0]!.resolve(['old']);
    await settle();
    expect(result.current.busy).toBe(true);
    expect(result.current.busyRef.current).toBe(true);
    expect(result.current.items).toEqual([]);
    pending[1]!.resolve(['new']);
    await settle();
    expect(result.current.busy).toBe(false);
    expect(result.current.items).toEqual(['new']);
  });
});
