// The analytics dashboard: one sample every five seconds, the last 20 points charted, cards
// for processor, memory, network, temperature and each disk, and the top processes.
import { lazy, Suspense } from 'react';
import RefreshCw from 'lucide-react/icons/refresh-cw';
import logoUrl from '../../packaging/icons/128x128.png';
import { useMainSession } from '../shell/mainSession';
import { QuickMetrics, TopList } from './AnalyticsCards';
import { useLiveStats } from './useLiveStats';
import './monitoring.css';

export { appendPoint, HISTORY_LENGTH, SAMPLE_INTERVAL_MS } from './useLiveStats';

const HistoryChart = lazy(() => import('./HistoryChart'));

const CHARTS = [
  { heading: 'CPU Utilization Over Time', dataKey: 'cpu', name: 'CPU %', color: '#3b82f6', gradientId: 'colorCpu' },
  { heading: 'Memory Allocation Over Time', dataKey: 'ram', name: 'RAM %', color: '#10b981', gradientId: 'colorRam' },
] as const;

const chartSkeleton = <div className="skeleton ah-chart-skeleton" />;

export default function AnalyticsHubView() {
  const { user, ip, profileName } = useMainSession();
  const { host, metrics, history, top, refreshing, initialLoading, refreshStats } = useLiveStats(user);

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

      <QuickMetrics metrics={metrics} disks={host.disks} />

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
