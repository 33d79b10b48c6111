import { call } from '../bridge';

export const getSchoolName = () => call<string>('GetSchoolName');
