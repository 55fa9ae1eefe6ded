import { lazy, Suspense, type ComponentType } from 'react';

// A component whose module is fetched when it is first rendered; until then its place
// holds an empty box. `load` imports the module, `pick` names the component's export.
export function lazyComponent<M extends Record<K, ComponentType<never>>, K extends keyof M>(
  load: () => Promise<M>,
  pick: K,
): M[K] {
  const Loaded = lazy(async () => ({ default: (await load())[pick] as ComponentType<Record<string, unknown>> }));
  function LazyComponent(props: Record<string, unknown>) {
    return (
      <Suspense fallback={<div className="lazy-fallback" />}>
        <Loaded {...props} />
      </Suspense>
    );
  }
  return LazyComponent as unknown as M[K];
}
