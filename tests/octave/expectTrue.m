function expectTrue(condition, varargin)
% expectTrue  Fail the test with the formatted message unless CONDITION holds.
  if ~(islogical(condition) || isnumeric(condition)) || isempty(condition) || ~all(condition(:))
    error('octaveTests:failed', varargin{:});
  end
end
