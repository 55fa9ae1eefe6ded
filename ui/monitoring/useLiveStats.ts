// The analytics dashboard's sampling: one sample on entry and every five seconds, a press of
// refresh skipped while a sample is awaited, the last 20 points kept for the charts.
import { useCallback, useEffect, useRef, useState } from 'react';
import { errorText } from '../bridge';
import { collectStats, INITIAL_HOST, INITIAL_METRICS, newCounters } from './probe';
import type { HistoryPoint, HostInfo, LiveMetrics, StatsSample, TopProcess } from './probe';

export const HISTORY_LENGTH = 20;
export const SAMPLE_INTERVAL_MS = 5000;

export function appendPoint(history: HistoryPoint[], point: HistoryPoint): HistoryPoint[] {
  const next = [...history, point];
  return next.length > HISTORY_LENGTH ? next.slice(next.length - HISTORY_LENGTH) : next;
}

export function useLiveStats(user: string) {
  const [host, setHost] = useState<HostInfo>(INITIAL_HOST);
  const [metrics, setMetrics] = useState<LiveMetrics>(INITIAL_METRICS);
  const [history, setHistory] = useState<HistoryPoint[]>([]);
  const [top, setTop] = useState<TopProcess[]>([]);
  const [refreshing, setRefreshing] = useState(false);
  const [initialLoading, setInitialLoading] = useState(true);
  // Read at the moment of a tick or a press, never from a render's copy.
  const inFlight = useRef(false);
  const counters = useRef(newCounters());
  const userRef = useRef(user);
  userRef.current = user;

  const refreshStats = useCallback(async () => {
    if (inFlight.current) return;
    inFlight.current = true;
    setRefreshing(true);
    try {
      const sample: StatsSample = await collectStats(userRef.current, counters);
      if (sample.mode === 'local') {
        setHost((h) => ({ ...h, os: sample.host.os, uptime: sample.host.uptime, disks: sample.host.disks }));
      } else {
        setHost(sample.host);
        setTop(sample.top ?? []);
      }
      setMetrics(sample.metrics);
      setHistory((h) => appendPoint(h, sample.point));
    } catch (e) {
      console.error('Failed to fetch stats:', errorText(e));
    } finally {
      inFlight.current = false;
      setRefreshing(false);
      setInitialLoading(false);
    }
  }, []);

  useEffect(() => {
    void refreshStats();
    const timer = setInterval(() => void refreshStats(), SAMPLE_INTERVAL_MS);
    return () => clearInterval(timer);
  }, [user, refreshStats]);

  return { host, metrics, history, top, refreshing, initialLoading, refreshStats };
}
