import { nativeOpenDialog, type OpenDialogOptions } from '../bridge';

// The page's one way to the native "open" dialog: the chosen path, or null on cancel.
export function openFileDialog(options: OpenDialogOptions): Promise<string | null> {
  return nativeOpenDialog(Object.freeze({ ...options }));
}
