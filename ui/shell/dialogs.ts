// The web view's built-in dialogs. The desktop shell answers them synchronously, but a
// confirm that answered with a promise would be truthy: awaiting it keeps it from reading
// as yes. Every caller awaits these helpers.
export async function askConfirm(text: string): Promise<boolean> {
  const answer: unknown = await (window.confirm(text) as unknown);
  return answer === true;
}

export async function showAlert(text: string): Promise<void> {
  await (window.alert(text) as unknown);
}
