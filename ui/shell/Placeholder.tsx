// Holds a view slot or a settings tab until its view is registered: it draws nothing.
export function Placeholder(): null {
  return null;
}
