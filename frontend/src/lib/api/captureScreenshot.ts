import { call } from '../bridge';

/** A PNG of the primary screen as a data URL; refused where no picture can be taken. */
export const captureScreenshot = () => call<string>('CaptureScreenshot');
