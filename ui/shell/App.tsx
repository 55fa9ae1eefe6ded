// The page's root. The views arrive with their own modules; for now it shows the frame.
export default function App() {
  return <div className="app-frame" data-testid="app-frame" />;
}
