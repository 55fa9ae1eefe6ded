// The analytics dashboard: one sample every five seconds, the last 20 points charted, cards
// for processor, memory, network, temperature and each disk, and the top processes.
import { lazy, memo, Suspense, useCallback, useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import ActivityIcon from 'lucide-react/icons/activity';
import ArrowDown from 'lucide-react/icons/arrow-down';
import ArrowUp from 'lucide-react/icons/arrow-up';
import CpuIcon from 'lucide-react/icons/cpu';
import HardDrive from 'lucide-react/icons/hard-drive';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import ServerIcon from 'lucide-react/icons/server';
import Thermometer from 'lucide-react/icons/thermometer';
import logoUrl from '../../packaging/icons/128x128.png';
import { errorText } from '../bridge';
import { useMainSession } from '../shell/mainSession';
import {
  collectStats,
  INITIAL_HOST,
  INITIAL_METRICS,
  newCounters,
  usageColor,
} from './probe';
import type { HistoryPoint, HostInfo, LiveMetrics, StatsSample, TopProcess } from './probe';
import './monitoring.css';

const HistoryChart = lazy(() => import('./HistoryChart'));

export const HISTORY_LENGTH = 20;
export const SAMPLE_INTERVAL_MS = 5000;

export function appendPoint(history: HistoryPoint[], point: HistoryPoint): HistoryPoint[] {
  const next = [...history, point];
  return next.length > HISTORY_LENGTH ? next.slice(next.length - HISTORY_LENGTH) : next;
}

const CHARTS = [
  { heading: 'CPU Utilization Over Time', dataKey: 'cpu', name: 'CPU %', color: '#3b82f6', gradientId: 'colorCpu' },
  { heading: 'Memory Allocation Over Time', dataKey: 'ram', name: 'RAM %', color: '#10b981', gradientId: 'colorRam' },
] as const;

// The cards and the top list are memoised on plain values, and their icons are made once: a
// sample redraws only what changed in it, and the refresh button's state redraws none of them.
const MetricCard = memo(function MetricCard({
  icon,
  color,
  label,
  children,
}: {
  icon: ReactNode;
  color: string;
  label: string;
  children: ReactNode;
}) {
  return (
    <div className="ah-metric-card">
      <div className="ah-metric-icon" style={{ color, background: `${color}20` }}>
        {icon}
      </div>
      <div className="ah-metric-info">
        <div className="ah-metric-label">{label}</div>
        <div className="ah-metric-val">{children}</div>
      </div>
    </div>
  );
});

const cpuIcon = <CpuIcon size={20} />;
const memoryIcon = <ServerIcon size={20} />;
const networkIcon = <ActivityIcon size={20} />;
const temperatureIcon = <Thermometer size={20} />;
const diskIcon = <HardDrive size={20} />;

const NetworkCard = memo(function NetworkCard({ rx, tx }: { rx: string; tx: string }) {
  return (
    <MetricCard icon={networkIcon} color="#8b5cf6" label="Network Flow">
      <div className="ah-net-pills">
        <span className="ah-net-pill dn">
          <ArrowDown size={12} /> {rx} MB/s
        </span>
        <span className="ah-net-pill up">
          <ArrowUp size={12} /> {tx} MB/s
        </span>
      </div>
    </MetricCard>
  );
});

const TopList = memo(function TopList({ loading, top }: { loading: boolean; top: TopProcess[] }) {
  return (
    <div className="ah-proc-list">
      {loading ? (
        Array.from({ length: 5 }, (_, i) => <div key={i} className="ah-proc-row skeleton" />)
      ) : top.length === 0 ? (
        <div className="ah-proc-empty">No metrics available</div>
      ) : (
        top.map((p) => (
          <div key={p.id} className="ah-proc-item">
            <span className="ah-proc-name" title={p.name}>
              {p.name}
            </span>
            <span className="ah-proc-stats">
              <span style={{ color: usageColor(p.cpu) }}>{p.cpu.toFixed(1)}% C</span>
              <span style={{ color: '#9ca3af' }}>{p.mem.toFixed(1)}% R</span>
            </span>
          </div>
        ))
      )}
    </div>
  );
});

const chartSkeleton = <div className="skeleton ah-chart-skeleton" />;

export default function AnalyticsHubView() {
  const { user, ip, profileName } = useMainSession();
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

  const title = profileName ? `${profileName} | Analytics Hub` : 'Quorlex Analytics Hub';
  const mode = user === 'Local' ? 'Local Machine Mode' : `Connected to ${user}@${ip}`;
  const placeholder = (width: number) => <span className="skeleton ah-inline-skeleton" style={{ width, height: 14 }} />;

  return (
    <div className="analytics-container">
      <div className="ah-header">
        <div className="ah-header-main">
          <img src={logoUrl} alt="Quorlex Logo" width={40} height={40} />
          <div>
            <div className="ah-title">{title}</div>
            <div className="ah-subtitle">
              <span>{mode}</span>
              <span className="ah-dot">•</span>
              <span>{initialLoading ? placeholder(60) : host.os}</span>
              <span className="ah-dot">•</span>
              <span>Uptime: {initialLoading ? placeholder(50) : host.uptime}</span>
            </div>
          </div>
        </div>
        <button type="button" className="ah-refresh-btn" disabled={refreshing} onClick={() => void refreshStats()}>
          <RefreshCw size={16} className={refreshing ? 'spinning' : undefined} />
        </button>
      </div>

      <div className="ah-quick-metrics">
        <MetricCard icon={cpuIcon} color={usageColor(metrics.cpuPct)} label="CPU Usage">
          {`${metrics.cpuPct}%`}
        </MetricCard>
        <MetricCard
          icon={memoryIcon}
          color={usageColor(metrics.memPct)}
          label={`Memory (${metrics.memUsedStr} / ${metrics.memTotalStr})`}
        >
          {`${metrics.memPct}%`}
        </MetricCard>
        <NetworkCard rx={metrics.rxSpeed.toFixed(2)} tx={metrics.txSpeed.toFixed(2)} />
        <MetricCard icon={temperatureIcon} color="#f59e0b" label="Hardware Temp">
          {metrics.temp}
        </MetricCard>
        {host.disks.map((disk, i) => {
          const open = disk.label.indexOf('(');
          return (
            <MetricCard
              key={`${disk.mount}-${i}`}
              icon={diskIcon}
              color={usageColor(disk.pct)}
              label={`Storage ${disk.mount} ${open < 0 ? '' : disk.label.slice(open)}`}
            >
              {`${disk.pct}%`}
            </MetricCard>
          );
        })}
      </div>

      <div className="ah-grid">
        <div className="ah-charts-col">
          {CHARTS.map((chart) => (
            <div key={chart.dataKey} className="ah-chart-card">
              <h3>{chart.heading}</h3>
              <div className="ah-chart-wrapper">
                {initialLoading ? (
                  chartSkeleton
                ) : (
                  <Suspense fallback={chartSkeleton}>
                    <HistoryChart
                      data={history}
                      dataKey={chart.dataKey}
                      name={chart.name}
                      color={chart.color}
                      gradientId={chart.gradientId}
                    />
                  </Suspense>
                )}
              </div>
            </div>
          ))}
        </div>
        <div className="ah-side-col">
          <div className="ah-side-card">
            <h3>🔥 Top Resource Hogs</h3>
            <p className="ah-card-desc">Highest CPU consuming processes</p>
            <TopList loading={initialLoading} top={top} />
          </div>
        </div>
      </div>
    </div>
  );
}
